export type PageKind = "main" | "hud";

/** Which page a window shows, from its address's fragment at start: exactly "#hud" is the HUD. */
export function pageKind(hash: string = window.location.hash): PageKind {
  return hash === "#hud" ? "hud" : "main";
}
