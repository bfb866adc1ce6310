import { beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_SETTINGS,
  LEGACY_SETTINGS_KEY,
  SETTINGS_KEY,
  loadSettings,
  sanitizeSettings,
  saveSettings,
} from "./appSettings";

const store = () => window.localStorage;
const envelope = (version: number, data: object) => JSON.stringify({ version, data });

beforeEach(() => store().clear());

describe("loadSettings migrations", () => {
  it.each([
    // version, stored tray and shortcut, loaded tray and shortcut
    [2, false, "CommandOrControl+Shift+V", true, "Control+Alt+V"],
    [3, false, "CommandOrControl+Shift+V", false, "Control+Alt+V"],
    [3, false, "shift+cmdorctrl+v", false, "Control+Alt+V"],
    [4, false, "CommandOrControl+Shift+V", false, "CommandOrControl+Shift+V"],
    [7, false, "ctrl+shift+k", false, "Control+Shift+K"],
  ])("version %d with tray %s and %s", (version, tray, shortcut, loadedTray, loadedShortcut) => {
    store().setItem(SETTINGS_KEY, envelope(version, { keepRunningInTray: tray, dictationShortcut: shortcut }));
    const loaded = loadSettings();
    expect(loaded.keepRunningInTray).toBe(loadedTray);
    expect(loaded.dictationShortcut).toBe(loadedShortcut);
  });

  it("reads a bare object under the current key and migrates its shortcut", () => {
    store().setItem(SETTINGS_KEY, JSON.stringify({ keepRunningInTray: false, dictationShortcut: "CmdOrCtrl+Shift+V" }));
    expect(loadSettings()).toMatchObject({ keepRunningInTray: false, dictationShortcut: "Control+Alt+V" });
  });

  it("reads the oldest form only when the current key is absent, empty, or not an object", () => {
    const legacy = JSON.stringify({ keepRunningInTray: false, defaultModel: "base", dictationShortcut: "CommandOrControl+Shift+V" });
    for (const current of [null, "", "null", "42", "\"text\""]) {
      store().clear();
      if (current !== null) store().setItem(SETTINGS_KEY, current);
      store().setItem(LEGACY_SETTINGS_KEY, legacy);
      expect(loadSettings(), `current key ${current}`).toMatchObject({
        keepRunningInTray: false,
        defaultModel: "base",
        dictationShortcut: "Control+Alt+V",
      });
    }
  });

  it("loads the defaults for text that is not JSON without looking at the oldest form", () => {
    store().setItem(SETTINGS_KEY, "{not json");
    store().setItem(LEGACY_SETTINGS_KEY, JSON.stringify({ defaultModel: "base" }));
    expect(loadSettings()).toEqual(DEFAULT_SETTINGS);
  });

  it("loads the defaults from empty storage or an oldest form that is not an object", () => {
    expect(loadSettings()).toEqual(DEFAULT_SETTINGS);
    store().setItem(LEGACY_SETTINGS_KEY, "[1,2]");
    expect(loadSettings()).toEqual(DEFAULT_SETTINGS);
  });
});

describe("sanitizeSettings", () => {
  it.each([
    [{ defaultModel: "parakeet-tdt-1.1b", defaultLanguage: "de" }, { defaultModel: "parakeet-tdt-1.1b", defaultLanguage: "en" }],
    [{ defaultModel: "parakeet-tdt-0.6b-v3", defaultLanguage: "ja" }, { defaultLanguage: "auto" }],
    [{ defaultModel: "small", defaultLanguage: "ja" }, { defaultLanguage: "ja" }],
    [{ defaultModel: "huge", defaultLanguage: "klingon" }, { defaultModel: "small", defaultLanguage: "auto" }],
    [{ defaultModel: "parakeet-tdt-1.1b", defaultLanguage: "klingon" }, { defaultLanguage: "en" }],
    [{ dictationShortcut: "option+f5" }, { dictationShortcut: "Alt+F5" }],
    [{ dictationShortcut: "Cmd+V" }, { dictationShortcut: "Control+Alt+V" }],
    [{ dictationShortcut: "constructor+V" }, { dictationShortcut: "Control+Alt+V" }],
    [{ dictationShortcut: "shift+shift+1" }, { dictationShortcut: "Shift+1" }],
    [{ defaultSensitivity: "extreme", defaultGpuMode: "cuda" }, { defaultSensitivity: "medium", defaultGpuMode: "metal" }],
    [{ defaultSensitivity: "high", defaultGpuMode: "cpu" }, { defaultSensitivity: "high", defaultGpuMode: "cpu" }],
    [{ keepRunningInTray: "yes", launchAtLogin: 1 }, { keepRunningInTray: true, launchAtLogin: false }],
    [{ defaultInitialPrompt: 7 }, { defaultInitialPrompt: "" }],
    [{ defaultInitialPrompt: "<b>names</b>" }, { defaultInitialPrompt: "<b>names</b>" }],
  ])("%j -> %j", (raw, expected) => {
    expect(sanitizeSettings(raw)).toMatchObject(expected);
  });

  it("keeps the good fields when one is bad, and the fields in their order", () => {
    const checked = sanitizeSettings({ launchAtLogin: true, defaultModel: 5, keepRunningInTray: false });
    expect(checked).toEqual({ ...DEFAULT_SETTINGS, launchAtLogin: true, keepRunningInTray: false });
    expect(Object.keys(checked)).toEqual(Object.keys(DEFAULT_SETTINGS));
  });

  it("takes the defaults for a value that is no object", () => {
    expect(sanitizeSettings(null)).toEqual(DEFAULT_SETTINGS);
    expect(sanitizeSettings([1])).toEqual(DEFAULT_SETTINGS);
  });
});

describe("saveSettings", () => {
  it("writes the version 4 envelope and removes the oldest form", () => {
    store().setItem(LEGACY_SETTINGS_KEY, "{}");
    saveSettings({ ...DEFAULT_SETTINGS, launchAtLogin: true });
    expect(JSON.parse(store().getItem(SETTINGS_KEY)!)).toEqual({
      version: 4,
      data: { ...DEFAULT_SETTINGS, launchAtLogin: true },
    });
    expect(store().getItem(LEGACY_SETTINGS_KEY)).toBeNull();
  });

  it("ignores storage that refuses writes", () => {
    const refusing = { setItem: () => { throw new Error("QuotaExceededError"); }, removeItem: () => {} } as unknown as Storage;
    expect(() => saveSettings(DEFAULT_SETTINGS, refusing)).not.toThrow();
  });
});
