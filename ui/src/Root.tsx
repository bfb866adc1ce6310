import { StrictMode } from "react";
import type { Root as ReactRoot } from "react-dom/client";
import { Toaster } from "./components/Toaster";
import { lazyView } from "./lib/lazyView";
import { pageKind } from "./lib/pageKind";
import { MainWindowView } from "./main-window/MainWindowView";
import { MotionFeatures } from "./motion/MotionFeatures";

// The HUD is its own window, made when dictation first starts; the main window never loads it.
const DictationHudView = lazyView(() => import("./hud/DictationHudView"), "DictationHudView");

/** Chooses the page once, from the fragment at start. */
export function renderPage(root: ReactRoot, hash: string = window.location.hash): void {
  if (pageKind(hash) === "hud") {
    document.documentElement.classList.add("hud");
    root.render(
      <StrictMode>
        <MotionFeatures>
          <DictationHudView />
        </MotionFeatures>
      </StrictMode>,
    );
    return;
  }
  root.render(
    <StrictMode>
      <MotionFeatures>
        <MainWindowView />
        <Toaster />
      </MotionFeatures>
    </StrictMode>,
  );
}
