import type { CSSProperties } from "react";

/** Where a windowed list draws one row: laid over the list's full height, moved down to its place. */
export function virtualRowStyle(top: number): CSSProperties {
  return { position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${top}px)` };
}
