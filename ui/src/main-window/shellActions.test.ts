import { describe, expect, it } from "vitest";
import { activeRail, initialShellState, keyAction, menuAction, shellReducer, type ShellState } from "./shellActions";

describe("menu items", () => {
  it.each([
    ["new", { kind: "new", clearFile: true }],
    ["open", { kind: "open" }],
    ["export_txt", { kind: "export", format: "txt" }],
    ["export_md", { kind: "export", format: "md" }],
    ["export_pdf", { kind: "export", format: "pdf" }],
    ["export_srt", { kind: "export", format: "srt" }],
    ["export_vtt", { kind: "export", format: "vtt" }],
    ["copy_all", { kind: "editorKey", key: "c", shift: true }],
    ["find", { kind: "editorKey", key: "f", shift: false }],
    ["view_drop", { kind: "fresh" }],
    ["view_notes", { kind: "show", view: "notes" }],
    ["view_history", { kind: "show", view: "history" }],
    ["view_settings", { kind: "show", view: "settings" }],
    ["help_about", { kind: "show", view: "settings" }],
    ["tray_show", null],
    ["toString", null],
    [42, null],
  ])("%s -> %j", (id, action) => {
    expect(menuAction(id)).toEqual(action);
  });
});

describe("window shortcuts", () => {
  const input = (type: string) => Object.assign(document.createElement("input"), { type });
  const textarea = document.createElement("textarea");
  const button = document.createElement("button");

  it.each([
    [{ key: "1", ctrlKey: true }, null, { kind: "fresh" }],
    [{ key: "2", metaKey: true }, null, { kind: "show", view: "notes" }],
    [{ key: "3", ctrlKey: true, shiftKey: true }, null, { kind: "show", view: "history" }],
    [{ key: ",", ctrlKey: true }, null, { kind: "show", view: "settings" }],
    [{ key: "n", ctrlKey: true }, button, { kind: "new", clearFile: false }],
    [{ key: "N", ctrlKey: true, shiftKey: true }, null, { kind: "new", clearFile: false }],
    [{ key: "n", ctrlKey: true }, input("text"), { kind: "keepTyping" }],
    [{ key: "n", metaKey: true }, input("search"), { kind: "keepTyping" }],
    [{ key: "n", ctrlKey: true }, textarea, { kind: "keepTyping" }],
    [{ key: "n", ctrlKey: true }, input("checkbox"), { kind: "new", clearFile: false }],
    [{ key: "2", ctrlKey: true }, textarea, { kind: "show", view: "notes" }],
    [{ key: "2", altKey: true }, null, null],
    [{ key: "2" }, null, null],
    [{ key: "4", ctrlKey: true }, null, null],
  ])("%j in %s -> %j", (init, target, action) => {
    const event = { metaKey: false, ctrlKey: false, ...init, target } as unknown as KeyboardEvent;
    expect(keyAction(event)).toEqual(action);
  });
});

describe("shell state", () => {
  const busy: ShellState = {
    view: "workspace",
    openHistoryId: "job_a",
    externalFilePath: "/a.wav",
    resetToken: 3,
    railMode: "transcript",
  };

  it("starts a fresh workspace by clearing everything and raising the token", () => {
    expect(shellReducer(busy, { kind: "fresh" })).toEqual({
      view: "workspace",
      openHistoryId: null,
      externalFilePath: null,
      resetToken: 4,
      railMode: "dropzone",
    });
  });

  it("keeps what the workspace shows on new, and the file only from the keyboard", () => {
    expect(shellReducer(busy, { kind: "new", clearFile: false })).toEqual({ ...busy, openHistoryId: null });
    expect(shellReducer(busy, { kind: "new", clearFile: true })).toEqual({
      ...busy,
      openHistoryId: null,
      externalFilePath: null,
    });
  });

  it("clears the pending transcript when another view is shown", () => {
    const notes = shellReducer(busy, { kind: "show", view: "notes" });
    expect(notes).toMatchObject({ view: "notes", openHistoryId: null, externalFilePath: "/a.wav" });
    expect(activeRail(notes)).toBe("notes");
    expect(shellReducer(notes, { kind: "openTranscript", id: "job_b" })).toMatchObject({
      view: "workspace",
      openHistoryId: "job_b",
    });
  });

  it("shows the workspace's own mode on the rail while it is shown", () => {
    expect(activeRail(initialShellState)).toBe("dropzone");
    expect(activeRail(shellReducer(initialShellState, { kind: "railMode", mode: "notes" }))).toBe("notes");
    expect(activeRail({ ...initialShellState, view: "settings", railMode: "transcript" })).toBe("settings");
  });
});
