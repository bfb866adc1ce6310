import { StrictMode } from "react";
import type { Root as ReactRoot } from "react-dom/client";
import { Toaster } from "./components/Toaster";
import { DictationHudView } from "./hud/DictationHudView";
import { MainWindowView } from "./main-window/MainWindowView";

/** Chooses the page once, from the fragment at start: exactly "#hud" is the HUD window. */
export function renderPage(root: ReactRoot, hash: string = window.location.hash): void {
  if (hash === "#hud") {
    document.documentElement.classList.add("hud");
    root.render(
      <StrictMode>
        <DictationHudView />
      </StrictMode>,
    );
    return;
  }
  root.render(
    <StrictMode>
      <MainWindowView />
      <Toaster />
    </StrictMode>,
  );
}
