import { afterEach, describe, expect, it, vi } from "vitest";
import { acceleratorFromKeyEvent, displayAccelerator, normalizeAccelerator } from "./accelerators";

describe("normalizeAccelerator", () => {
  it.each([
    ["ctrl+shift+a", "Control+Shift+A"],
    ["v+ctrl", "Control+V"],
    ["option+f5", "Alt+F5"],
    ["shift+shift+1", "Shift+1"],
    ["shift+cmdorctrl+v", "CommandOrControl+Shift+V"],
    [" Alt + Control + v ", "Control+Alt+V"],
    ["CtrlOrCmd+f24", "CommandOrControl+F24"],
    ["Cmd+V", null],
    ["Shift+F25", null],
    ["Alt", null],
    ["Ctrl+Shift", null],
    ["A+B+Ctrl", null],
    ["Ctrl+Tab", null],
    ["", null],
    ["constructor+V", null],
    ["__proto__+V", null],
    ["toString+Ctrl+V", null],
    ["Shift+hasOwnProperty", null],
  ])("%j -> %s", (text, expected) => {
    expect(normalizeAccelerator(text)).toBe(expected);
  });
});

describe("displayAccelerator", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["CommandOrControl+Shift+V", "Ctrl+Shift+V"],
    ["Control+Alt+V", "Ctrl+Alt+V"],
    ["nonsense", "Ctrl+Alt+V"],
  ])("off a Mac %s shows %s", (text, shown) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
    expect(displayAccelerator(text)).toBe(shown);
  });

  it("shows the Mac's words on a Mac", () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    expect(displayAccelerator("CommandOrControl+Shift+V")).toBe("Cmd+Shift+V");
    expect(displayAccelerator("Control+Alt+V")).toBe("Control+Option+V");
  });
});

describe("acceleratorFromKeyEvent", () => {
  const press = (init: Partial<KeyboardEventInit>) => new KeyboardEvent("keydown", init);

  it.each([
    [{ code: "KeyV", key: "v", metaKey: true, shiftKey: true }, "CommandOrControl+Shift+V"],
    [{ code: "KeyE", key: "´", altKey: true }, "Alt+E"],
    [{ code: "Digit3", key: "#", ctrlKey: true, shiftKey: true }, "Control+Shift+3"],
    [{ code: "F5", key: "F5", ctrlKey: true }, "Control+F5"],
    [{ code: "", key: "q", ctrlKey: true }, "Control+Q"],
    [{ code: "KeyV", key: "v" }, null],
    [{ code: "Tab", key: "Tab", ctrlKey: true }, null],
    [{ code: "Escape", key: "Escape", altKey: true }, null],
  ])("%j -> %s", (init, expected) => {
    expect(acceleratorFromKeyEvent(press(init))).toBe(expected);
  });
});
