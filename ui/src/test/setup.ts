import "@testing-library/jest-dom/vitest";
import { cleanup, configure, type RenderOptions } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, vi } from "vitest";
import { installMockHost } from "./mockHost";
import { MotionForTests } from "./MotionForTests";

// The page gives its animated elements their features at its root; a test renders a part of it
// alone, so every render gets them here.
vi.mock("@testing-library/react", async (importOriginal) => {
  const library = await importOriginal<typeof import("@testing-library/react")>();
  const render = (ui: ReactNode, options?: RenderOptions) =>
    library.render(ui, { wrapper: MotionForTests, ...options });
  return { ...library, render: render as typeof library.render };
});

// A loaded machine can take more than the default second to show what a test waits for.
configure({ asyncUtilTimeout: 10_000 });

beforeEach(() => {
  window.localStorage.clear();
  installMockHost();
});

afterEach(() => {
  cleanup();
});

// jsdom lays nothing out: every element reports a window-sized box, and a scroller's content is as
// tall as its first child says, so that windowed lists render and scroll as they would on screen.
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 1000 });
Object.defineProperty(HTMLElement.prototype, "scrollHeight", {
  configurable: true,
  get(this: HTMLElement) {
    const content = this.firstElementChild;
    return Math.max(800, content instanceof HTMLElement ? parseFloat(content.style.height) || 0 : 0);
  },
});
// Nor does it scroll: scrollTo moves the offset and reports it, as a scroll would.
Element.prototype.scrollTo = function scrollTo(this: Element, options?: ScrollToOptions | number) {
  if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
  this.dispatchEvent(new Event("scroll"));
} as Element["scrollTo"];
