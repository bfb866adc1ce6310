import { describe, expect, it } from "vitest";
import { placeList } from "./selectPlacement";

describe("drop-down list placement", () => {
  const triggerAt = (top: number) => ({ top, bottom: top + 26, left: 10, width: 200 });

  it.each([
    // free space below, space above, direction
    [200, 300, "up"],
    [200, 150, "down"],
    [240, 600, "down"],
    [100, 100, "down"],
  ])("%d px below and %d px above opens %s", (below, above, direction) => {
    const windowHeight = above + 26 + below;
    expect(placeList(triggerAt(above), windowHeight).direction).toBe(direction);
  });

  it("leaves 4 px between trigger and list and keeps the trigger's width", () => {
    expect(placeList(triggerAt(100), 800)).toEqual({ direction: "down", top: 130, left: 10, width: 200 });
    expect(placeList(triggerAt(500), 600)).toEqual({ direction: "up", bottom: 104, left: 10, width: 200 });
  });
});
