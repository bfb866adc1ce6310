export interface ListPlacement {
  direction: "down" | "up";
  /** Fixed-position edges in window coordinates: `top` when opening down, `bottom` when up. */
  top?: number;
  bottom?: number;
  left: number;
  width: number;
}

const MIN_SPACE_BELOW = 240;
const GAP = 4;

/** Where the open list of a drop-down goes: below its trigger unless space runs short there. */
export function placeList(
  trigger: Pick<DOMRect, "top" | "bottom" | "left" | "width">,
  windowHeight: number,
): ListPlacement {
  const spaceBelow = windowHeight - trigger.bottom;
  const opensUp = spaceBelow < MIN_SPACE_BELOW && trigger.top > spaceBelow;
  return opensUp
    ? { direction: "up", bottom: windowHeight - trigger.top + GAP, left: trigger.left, width: trigger.width }
    : { direction: "down", top: trigger.bottom + GAP, left: trigger.left, width: trigger.width };
}
