import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { hostEmit } from "../test/mockHost";
import { DEFAULT_SETTINGS, LEGACY_SETTINGS_KEY, SETTINGS_KEY } from "./appSettings";
import { useSettingsStore } from "./SettingsStore";

const stored = () => JSON.parse(window.localStorage.getItem(SETTINGS_KEY)!);

describe("SettingsStore", () => {
  it("writes the current envelope on the first load and drops the oldest form", () => {
    window.localStorage.setItem(LEGACY_SETTINGS_KEY, JSON.stringify({ keepRunningInTray: false }));
    const { result } = renderHook(() => useSettingsStore());
    expect(result.current.settings.keepRunningInTray).toBe(false);
    expect(stored()).toEqual({ version: 4, data: { ...DEFAULT_SETTINGS, keepRunningInTray: false } });
    expect(window.localStorage.getItem(LEGACY_SETTINGS_KEY)).toBeNull();
  });

  it("brings two stores of one page together after an update", () => {
    const first = renderHook(() => useSettingsStore());
    const second = renderHook(() => useSettingsStore());
    act(() => first.result.current.update({ defaultInitialPrompt: "Names: Ada" }));
    expect(first.result.current.settings.defaultInitialPrompt).toBe("Names: Ada");
    expect(second.result.current.settings.defaultInitialPrompt).toBe("Names: Ada");
    expect(stored().data.defaultInitialPrompt).toBe("Names: Ada");
  });

  it("replaces a patched value by its checked form at once, in every store", () => {
    const first = renderHook(() => useSettingsStore());
    const second = renderHook(() => useSettingsStore());
    act(() => first.result.current.update({ defaultModel: "parakeet-tdt-1.1b", dictationShortcut: "alt+ctrl+k" }));
    for (const store of [first, second]) {
      expect(store.result.current.settings.defaultLanguage).toBe("en");
      expect(store.result.current.settings.dictationShortcut).toBe("Control+Alt+K");
    }
    // Storage keeps the patched form until the next save.
    expect(stored().data.dictationShortcut).toBe("alt+ctrl+k");
  });

  it("reloads on another window's change and keeps its object when nothing differs", async () => {
    const { result } = renderHook(() => useSettingsStore());
    const before = result.current.settings;
    await act(async () => hostEmit("settings:changed", {}));
    expect(result.current.settings).toBe(before);

    window.localStorage.setItem(SETTINGS_KEY, JSON.stringify({ version: 4, data: { ...DEFAULT_SETTINGS, launchAtLogin: true } }));
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key: SETTINGS_KEY }));
    });
    expect(result.current.settings.launchAtLogin).toBe(true);

    window.localStorage.setItem(SETTINGS_KEY, JSON.stringify({ version: 4, data: { ...DEFAULT_SETTINGS, launchAtLogin: false } }));
    await act(async () => hostEmit("settings:changed", null));
    expect(result.current.settings.launchAtLogin).toBe(false);
  });

  it("keeps a change that storage refused in the store that made it, until storage holds another", async () => {
    const first = renderHook(() => useSettingsStore());
    const second = renderHook(() => useSettingsStore());
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota exceeded", "QuotaExceededError");
    });
    try {
      act(() => first.result.current.update({ defaultInitialPrompt: "Names: Ada" }));
      await act(async () => hostEmit("settings:changed", null));
    } finally {
      refuse.mockRestore();
    }
    expect(first.result.current.settings.defaultInitialPrompt).toBe("Names: Ada");
    expect(second.result.current.settings.defaultInitialPrompt).toBe("");
    expect(stored().data.defaultInitialPrompt).toBe("");

    // Another window's record wins once it is in storage.
    window.localStorage.setItem(SETTINGS_KEY, JSON.stringify({ version: 4, data: { ...DEFAULT_SETTINGS, launchAtLogin: true } }));
    await act(async () => hostEmit("settings:changed", null));
    expect(first.result.current.settings).toEqual({ ...DEFAULT_SETTINGS, launchAtLogin: true });
  });

  it("stops listening when its view leaves", () => {
    const { result, unmount } = renderHook(() => useSettingsStore());
    const before = result.current.settings;
    unmount();
    window.localStorage.setItem(SETTINGS_KEY, JSON.stringify({ version: 4, data: { ...DEFAULT_SETTINGS, launchAtLogin: true } }));
    window.dispatchEvent(new CustomEvent("murmelo:settings"));
    expect(result.current.settings).toBe(before);
  });
});
