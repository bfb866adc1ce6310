import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "../components/Toaster";
import { i18n, setLocale } from "../i18n";
import { DEFAULT_SETTINGS, SETTINGS_KEY } from "../settings/appSettings";
import { callsOf, commandNames, hostEmit, onCommand } from "../test/mockHost";
import { MainWindowView } from "./MainWindowView";

const PUSHES = [
  "set_background_mode",
  "plugin:event|emit",
  "set_dictation_shortcut",
  "set_native_dictation_settings",
  "set_native_dictation_locale",
  "plugin:autostart|is_enabled",
  "get_startup_context",
];

const storeSettings = (patch: object) =>
  window.localStorage.setItem(SETTINGS_KEY, JSON.stringify({ version: 4, data: { ...DEFAULT_SETTINGS, ...patch } }));

const shownView = () => document.querySelector("[data-view]")?.getAttribute("data-view");

/** Renders the shell and waits until its first pushes have gone out. */
async function renderShell() {
  const view = render(<MainWindowView />);
  await waitFor(() => expect(callsOf("get_startup_context")).toHaveLength(1));
  return view;
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  onCommand("list_models", () => [{ model: "small", downloaded: true, sizeBytes: 1, downloading: false }]);
});

afterEach(() => vi.restoreAllMocks());

describe("settings handed to the core", () => {
  it("go out at the first appearance in a fixed order", async () => {
    storeSettings({ dictationShortcut: "Control+Shift+D", defaultLanguage: "de", keepRunningInTray: false });
    await renderShell();
    const pushes = commandNames().filter((name) => PUSHES.includes(name));
    expect(pushes).toEqual(PUSHES);
    expect(callsOf("set_background_mode")[0]!.args).toEqual({ enabled: false });
    expect(callsOf("set_dictation_shortcut")[0]!.args).toEqual({ shortcut: "Control+Shift+D" });
    expect(callsOf("set_native_dictation_settings")[0]!.args).toEqual({
      settings: { defaultModel: "small", transcriptionLanguage: "de", defaultSensitivity: "medium", defaultGpuMode: "metal" },
    });
    expect(callsOf("set_native_dictation_locale")[0]!.args).toEqual({ interfaceLanguage: "en" });
    expect(callsOf("plugin:event|emit")[0]!.args).toMatchObject({ event: "settings:changed", payload: { keepRunningInTray: false } });
  });

  it("send only what changed: the language alone, or the prompt alone", async () => {
    await renderShell();
    const before = commandNames().length;
    await act(async () => setLocale("fr"));
    await waitFor(() => expect(callsOf("set_native_dictation_locale")).toHaveLength(2));
    expect(commandNames().slice(before)).toEqual(["set_native_dictation_locale"]);
    expect(callsOf("set_native_dictation_locale")[1]!.args).toEqual({ interfaceLanguage: "fr" });

    const afterLanguage = commandNames().length;
    storeSettings({ defaultInitialPrompt: "Speakers: Ada, Grace" });
    await act(async () => window.dispatchEvent(new CustomEvent("murmelo:settings")));
    await waitFor(() => expect(callsOf("plugin:event|emit")).toHaveLength(2));
    expect(commandNames().slice(afterLanguage)).toEqual(["plugin:event|emit"]);
  });

  it("only logs a failed push, with its tag", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    onCommand("set_dictation_shortcut", () => {
      throw "shortcut already taken";
    });
    await renderShell();
    await waitFor(() => expect(errors).toHaveBeenCalledWith("[set_dictation_shortcut]", "shortcut already taken"));
  });

  it.each([
    [true, false, "enable"],
    [false, true, "disable"],
    [true, true, null],
    [false, false, null],
  ])("launch at login %s with the service %s -> %s", async (setting, enabled, operation) => {
    storeSettings({ launchAtLogin: setting });
    onCommand("plugin:autostart|is_enabled", () => enabled);
    await renderShell();
    await waitFor(() => expect(callsOf("plugin:autostart|is_enabled")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(callsOf("plugin:autostart|enable")).toHaveLength(operation === "enable" ? 1 : 0);
    expect(callsOf("plugin:autostart|disable")).toHaveLength(operation === "disable" ? 1 : 0);
  });
});

describe("start at login", () => {
  it.each([
    [true, true, true],
    [true, false, false],
    [false, true, false],
  ])("autostart %s with keep-running %s hides the window: %s", async (autostart, keepRunning, hidden) => {
    storeSettings({ keepRunningInTray: keepRunning });
    onCommand("get_startup_context", () => ({ launched_from_autostart: autostart }));
    await renderShell();
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (hidden) {
      await waitFor(() => expect(callsOf("plugin:app|set_dock_visibility")).toHaveLength(1));
      expect(callsOf("plugin:window|hide")[0]!.args).toEqual({ label: "main" });
      expect(callsOf("plugin:app|set_dock_visibility")[0]!.args).toEqual({ visible: false });
    } else {
      expect(callsOf("plugin:window|hide")).toHaveLength(0);
      expect(callsOf("plugin:app|set_dock_visibility")).toHaveLength(0);
    }
  });

  it("hides the first window there is when none is labelled main, ignoring a failed hide", async () => {
    onCommand("get_startup_context", () => ({ launched_from_autostart: true }));
    onCommand("plugin:window|get_all_windows", () => ["other"]);
    onCommand("plugin:window|hide", () => {
      throw "window gone";
    });
    await renderShell();
    await waitFor(() => expect(callsOf("plugin:app|set_dock_visibility")).toHaveLength(1));
    expect(callsOf("plugin:window|hide")[0]!.args).toEqual({ label: "other" });
  });
});

describe("navigation", () => {
  it("names the rail's items with the shortcut the user presses, in the interface language", async () => {
    await i18n.changeLanguage("de");
    await renderShell();
    expect(screen.getByRole("navigation", { name: "Primary" })).toBeInTheDocument();
    for (const name of ["Ablegen (Ctrl+1)", "Notizen (Ctrl+2)", "Verlauf (Ctrl+3)", "Einstellungen (Ctrl+,)"]) {
      expect(screen.getByRole("button", { name })).toBeInTheDocument();
    }
    expect(screen.queryByRole("button", { name: "Transkript" })).toBeNull();
  });

  it("switches views from the keyboard, also while typing in a field", async () => {
    await renderShell();
    expect(shownView()).toBe("workspace");
    const cases: [KeyboardEventInit, string][] = [
      [{ key: "2", ctrlKey: true }, "notes"],
      [{ key: "3", ctrlKey: true }, "history"],
      [{ key: ",", ctrlKey: true }, "settings"],
      [{ key: "1", ctrlKey: true }, "workspace"],
      [{ key: "3", metaKey: true }, "history"],
      [{ key: "n", ctrlKey: true }, "workspace"],
    ];
    for (const [init, view] of cases) {
      const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      act(() => {
        document.dispatchEvent(event);
      });
      // The settings view is fetched the first time it shows.
      await waitFor(() => expect(shownView(), JSON.stringify(init)).toBe(view));
      expect(event.defaultPrevented).toBe(true);
    }
    const field = document.body.appendChild(document.createElement("input"));
    act(() => {
      fireEvent.keyDown(field, { key: "2", ctrlKey: true });
    });
    expect(shownView()).toBe("notes");
    const typed = new KeyboardEvent("keydown", { key: "n", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => {
      field.dispatchEvent(typed);
    });
    expect(shownView()).toBe("notes");
    // Claimed, so the menu's Ctrl+N accelerator does not run "new" either.
    expect(typed.defaultPrevented).toBe(true);
  });

  it("follows the menu's items and ignores unknown ones", async () => {
    await renderShell();
    const exports: string[] = [];
    document.addEventListener("murmelo:export", (e) => exports.push((e as CustomEvent).detail));
    const editorKeys: string[] = [];
    document.addEventListener("keydown", (e) => editorKeys.push(`${e.metaKey ? "Meta+" : ""}${e.shiftKey ? "Shift+" : ""}${e.key}`));

    act(() => hostEmit("menu", "view_history"));
    expect(shownView()).toBe("history");
    act(() => hostEmit("menu", "help_about"));
    await waitFor(() => expect(shownView()).toBe("settings"));
    act(() => hostEmit("menu", "tray_hide"));
    expect(shownView()).toBe("settings");
    act(() => hostEmit("menu", "view_drop"));
    expect(shownView()).toBe("workspace");
    act(() => {
      hostEmit("menu", "export_srt");
      hostEmit("menu", "export_md");
      hostEmit("menu", "copy_all");
      hostEmit("menu", "find");
    });
    expect(exports).toEqual(["srt", "md"]);
    expect(editorKeys).toEqual(["Meta+Shift+c", "Meta+f"]);
  });

  it("opens a file chosen in the dialog and changes nothing when it is cancelled", async () => {
    onCommand("plugin:dialog|open", () => null);
    await renderShell();
    act(() => hostEmit("menu", "view_notes"));
    await act(async () => hostEmit("menu", "open"));
    await waitFor(() => expect(callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(callsOf("plugin:dialog|open")[0]!.args).toEqual({
      options: {
        multiple: false,
        directory: false,
        filters: [{ name: "Audio / Video", extensions: ["mp3", "mp4", "m4a", "wav", "mov", "webm", "ogg", "avi", "murmz"] }],
      },
    });
    expect(shownView()).toBe("notes");
    onCommand("plugin:dialog|open", () => "/home/ada/talk.mp3");
    await act(async () => hostEmit("menu", "open"));
    await waitFor(() => expect(shownView()).toBe("workspace"));
  });

  it("shows a file dialog that fails as an error toast and stays where it was", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    onCommand("plugin:dialog|open", () => {
      throw "the file chooser portal is not running";
    });
    render(<Toaster />);
    await renderShell();
    act(() => hostEmit("menu", "view_history"));
    await act(async () => hostEmit("menu", "open"));
    expect(await screen.findByText("the file chooser portal is not running")).toBeInTheDocument();
    expect(shownView()).toBe("history");
  });

  it("stops following the menu and the keyboard once it has left", async () => {
    const { unmount } = await renderShell();
    unmount();
    expect(() => {
      hostEmit("menu", "view_notes");
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "2", ctrlKey: true }));
    }).not.toThrow();
    expect(shownView()).toBeUndefined();
  });
});

describe("first run", () => {
  it("turns a default model the dialog does not offer into small while no model is downloaded", async () => {
    storeSettings({ defaultModel: "large" });
    onCommand("list_models", () => [{ model: "large", downloaded: false, sizeBytes: null, downloading: false }]);
    await renderShell();
    await waitFor(() => expect(JSON.parse(window.localStorage.getItem(SETTINGS_KEY)!).data.defaultModel).toBe("small"));
  });

  it("leaves the default model alone once a model is downloaded", async () => {
    storeSettings({ defaultModel: "large" });
    await renderShell();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(JSON.parse(window.localStorage.getItem(SETTINGS_KEY)!).data.defaultModel).toBe("large");
  });
});

describe("the first-run dialog", () => {
  it.each([
    ["failed", "Network error: Could not resolve host: models.example.org", true],
    ["cancelled", "Cancelled", false],
  ])("a %s model download leaves the card ready again, saying why only for a failure", async (_, rejection, says) => {
    onCommand("list_models", () => [
      { model: "small", downloaded: false, sizeBytes: null, downloading: false },
      { model: "medium", downloaded: false, sizeBytes: null, downloading: false },
    ]);
    onCommand("download_model", () => {
      throw rejection;
    });
    await renderShell();
    const card = await screen.findByTestId("first-run-card-small");
    fireEvent.click(within(card).getByRole("button", { name: "Download model" }));
    await waitFor(() => expect(callsOf("download_model")).toHaveLength(1));
    await waitFor(() => expect(callsOf("list_models").length).toBeGreaterThanOrEqual(2));
    await within(card).findByRole("button", { name: "Download model" });
    if (says) expect(await within(card).findByRole("alert")).toHaveTextContent(rejection);
    else expect(within(card).queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Continue" })).toBeDisabled();
  });
});
