/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served by the desktop host from murmelo://localhost/ and embedded
// in the program; the host serves any file of the build by its path. The first
// screen is one entry script and one stylesheet with fixed names; views shown
// later and each language other than English are chunks fetched on first use.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  // Scripts in plain ASCII: one character beyond Latin-1 would make the engine keep and parse a
  // whole script as two-byte text.
  esbuild: { charset: "ascii" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/index[extname]",
        // One chunk per language rather than one per text group file.
        manualChunks(id) {
          const language = /\/i18n\/locales\/([^/]+)\/[^/]+\.json$/.exec(id)?.[1];
          return language && language !== "en" ? `texts-${language}` : undefined;
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    // A guard against a hung test, not a speed goal: on a loaded machine the first render of a
    // file (loading the view library, the animation library and the icons) can take seconds.
    testTimeout: 60000,
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
  },
});
