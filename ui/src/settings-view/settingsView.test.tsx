import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { GpuStatus, ModelStatus, UpdateCheck } from "../lib/core";
import { loadSettings, saveSettings, DEFAULT_SETTINGS, type AppSettings } from "../settings/appSettings";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { SettingsView } from "../views/SettingsView";
import { mebibytes } from "./ModelsTab";
import { ShortcutRecorder } from "./ShortcutRecorder";

function Recorder({ initial, onChange }: { initial: string; onChange: (value: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <ShortcutRecorder
      value={value}
      onChange={(next) => {
        setValue(next);
        onChange(next);
      }}
    />
  );
}

describe("ShortcutRecorder", () => {
  const recorder = () => screen.getByTestId("shortcut-recorder");
  const invalidLine = () => screen.queryByText("Use at least one modifier and one letter, number, or function key.");

  function startRecording(initial = "Control+Alt+V") {
    const onChange = vi.fn();
    render(<Recorder initial={initial} onChange={onChange} />);
    fireEvent.click(recorder());
    expect(recorder()).toHaveTextContent("Press a new shortcut…");
    expect(recorder()).toHaveFocus();
    return onChange;
  }

  it.each<[string, KeyboardEventInit[], string | null, boolean, boolean]>([
    // name, presses, stored value, invalid line shown, still recording
    ["a modifier alone", [{ key: "Control", code: "ControlLeft", ctrlKey: true }], null, true, true],
    ["Cmd then Cmd+Shift+V", [{ key: "Meta", metaKey: true }, { key: "V", code: "KeyV", metaKey: true, shiftKey: true }],
      "CommandOrControl+Shift+V", false, false],
    ["Escape alone", [{ key: "Escape", code: "Escape" }], null, false, false],
    ["Shift+Escape", [{ key: "Escape", code: "Escape", shiftKey: true }], null, true, true],
    ["a letter without modifier", [{ key: "k", code: "KeyK" }], null, true, true],
    ["Ctrl+Alt+F5", [{ key: "F5", code: "F5", ctrlKey: true, altKey: true }], "Control+Alt+F5", false, false],
  ])("%s", (_, presses, stored, invalid, recording) => {
    const onChange = startRecording();
    for (const press of presses) fireEvent.keyDown(recorder(), press);
    expect(onChange.mock.calls.map(([value]) => value)).toEqual(stored === null ? [] : [stored]);
    expect(invalidLine() !== null).toBe(invalid);
    expect(recorder().textContent === "Press a new shortcut…").toBe(recording);
  });

  it("records Ctrl+2 instead of letting the page switch views", () => {
    const pageKeys = vi.fn();
    document.addEventListener("keydown", pageKeys);
    const onChange = startRecording();
    const press = new KeyboardEvent("keydown", { key: "2", code: "Digit2", ctrlKey: true, bubbles: true, cancelable: true });
    act(() => void recorder().dispatchEvent(press));
    document.removeEventListener("keydown", pageKeys);
    expect(onChange).toHaveBeenCalledWith("Control+2");
    expect(press.defaultPrevented).toBe(true);
    expect(pageKeys).not.toHaveBeenCalled();
    expect(recorder()).toHaveTextContent("Ctrl+2");
  });

  it("stops on blur, resets to the default also while recording, and shows an invalid value as the default", () => {
    const onChange = startRecording("nonsense");
    fireEvent.keyDown(recorder(), { key: "Alt", altKey: true });
    expect(invalidLine()).not.toBeNull();
    fireEvent.blur(recorder());
    expect(invalidLine()).toBeNull();
    expect(recorder()).toHaveTextContent("Ctrl+Alt+V");
    fireEvent.click(recorder());
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(onChange).toHaveBeenCalledWith("Control+Alt+V");
    expect(recorder()).toHaveTextContent("Ctrl+Alt+V");
  });

  it("leaves keys alone while not recording", () => {
    const onChange = vi.fn();
    render(<Recorder initial="Control+Alt+V" onChange={onChange} />);
    const press = new KeyboardEvent("keydown", { key: "2", code: "Digit2", ctrlKey: true, bubbles: true, cancelable: true });
    recorder().dispatchEvent(press);
    expect(press.defaultPrevented).toBe(false);
    expect(onChange).not.toHaveBeenCalled();
  });
});

const row = (model: string, downloaded: boolean, extra: Partial<ModelStatus> = {}): ModelStatus => ({
  model: model as ModelStatus["model"], downloaded, downloading: false, sizeBytes: downloaded ? 500 * 1_048_576 : null, ...extra,
});

function withStored(patch: Partial<AppSettings>) {
  saveSettings({ ...DEFAULT_SETTINGS, ...patch });
}

describe("SettingsView, General tab", () => {
  beforeEach(() => withStored({}));

  it("opens on General, and with no model of the engine offers Download, which shows the Models tab", async () => {
    withStored({ defaultModel: "large" });
    onCommand("list_models", () => [row("small", false), row("parakeet-tdt-1.1b", true)]);
    render(<SettingsView />);
    expect(screen.getByRole("tab", { name: "General" })).toHaveAttribute("aria-selected", "true");
    fireEvent.click(await screen.findByRole("button", { name: "Download" }));
    expect(screen.getByRole("tab", { name: "Models" })).toHaveAttribute("aria-selected", "true");
    expect(loadSettings().defaultModel).toBe("large");
  });

  it("keeps the default model on disk: large becomes small, the first downloaded in catalogue order", async () => {
    withStored({ defaultModel: "large" });
    onCommand("list_models", () => [row("tiny", false), row("small", true), row("medium", true), row("large", false)]);
    render(<SettingsView />);
    await waitFor(() => expect(loadSettings().defaultModel).toBe("small"));
    expect(screen.getByRole("button", { name: "Default model" })).toHaveTextContent("Small");
  });

  it("switching to Parakeet moves the default to a downloaded Parakeet model and English", async () => {
    withStored({ defaultModel: "small", defaultLanguage: "de" });
    onCommand("list_models", () => [row("small", true), row("parakeet-tdt-0.6b-v3", false), row("parakeet-tdt-1.1b", true)]);
    render(<SettingsView />);
    await screen.findByRole("button", { name: "Default model" });
    fireEvent.click(screen.getByRole("button", { name: "Engine" }));
    fireEvent.click(screen.getByRole("option", { name: "Parakeet" }));
    await waitFor(() => expect(loadSettings().defaultModel).toBe("parakeet-tdt-1.1b"));
    expect(loadSettings().defaultLanguage).toBe("en");
    fireEvent.click(screen.getByRole("button", { name: "Default language" }));
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["English only"]);
  });

  it("offers Parakeet v3's languages with its own auto label", async () => {
    withStored({ defaultModel: "parakeet-tdt-0.6b-v3" });
    onCommand("list_models", () => [row("parakeet-tdt-0.6b-v3", true)]);
    render(<SettingsView />);
    fireEvent.click(await screen.findByRole("button", { name: "Default language" }));
    const options = screen.getAllByRole("option");
    expect(options).toHaveLength(26);
    expect(options[0]).toHaveTextContent(/^Auto/);
    expect(options[0]!.textContent).not.toBe("Auto-detect");
  });

  it.each<[string, () => void, Partial<AppSettings>]>([
    ["sensitivity", () => fireEvent.click(screen.getByRole("button", { name: "High" })), { defaultSensitivity: "high" }],
    ["GPU", () => fireEvent.click(screen.getByRole("button", { name: "CPU only" })), { defaultGpuMode: "cpu" }],
    ["prompt", () => fireEvent.change(screen.getByRole("textbox", { name: "Default context prompt" }), { target: { value: "Names: Ada" } }),
      { defaultInitialPrompt: "Names: Ada" }],
    ["tray", () => fireEvent.click(screen.getByText("Keep running in menu bar / system tray")), { keepRunningInTray: false }],
    ["login", () => fireEvent.click(screen.getByText("Launch Murmelo when I log in")), { launchAtLogin: true }],
    ["shortcut", () => {
      fireEvent.click(screen.getByTestId("shortcut-recorder"));
      fireEvent.keyDown(screen.getByTestId("shortcut-recorder"), { key: "k", code: "KeyK", ctrlKey: true, shiftKey: true });
    }, { dictationShortcut: "Control+Shift+K" }],
  ])("writes the %s setting", async (_, act, expected) => {
    onCommand("list_models", () => [row("small", true)]);
    render(<SettingsView />);
    await screen.findByRole("button", { name: "Default model" });
    act();
    expect(loadSettings()).toMatchObject(expected);
  });

  it.each<[string, GpuStatus, string, RegExp]>([
    ["a build without a GPU backend", { backend: null, lastRun: null }, "GPU (not in this build)", /^This build transcribes on the CPU\./],
    ["no GPU run yet", { backend: "Vulkan", lastRun: null }, "GPU (Vulkan)", /falls back to the CPU when no GPU can be used\. CPU only is slower but always works\.$/],
    ["a run on a GPU", { backend: "Vulkan", lastRun: { device: "AMD Radeon RX 6600 (RADV NAVI23)" } }, "GPU (Vulkan)",
      /always works\. Last GPU run: AMD Radeon RX 6600 \(RADV NAVI23\)\.$/],
    ["a run that found none", { backend: "Vulkan", lastRun: { device: null } }, "GPU (Vulkan)",
      /always works\. The last run found no usable GPU and ran on the CPU\.$/],
  ])("names what the GPU choice does: %s", async (_, status, label, hint) => {
    onCommand("get_gpu_status", () => status);
    render(<SettingsView />);
    // The hint follows the core's answer, which may come after the buttons are drawn.
    expect(await screen.findByText(hint)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: label })).toHaveAttribute("aria-pressed", "true");
    expect(document.body.textContent).not.toMatch(/Metal|Mac/);
  });
});

describe("SettingsView, the dictation shortcut's reach", () => {
  const notSystemWide = /does not bind this shortcut for every program/;
  const note = () => screen.queryByText(notSystemWide);
  const desktopKeys = () => screen.queryByTestId("dictation-desktop-keys");

  it("says nothing where the shortcut reaches every program with the keys asked for", async () => {
    render(<SettingsView />);
    await waitFor(() => expect(callsOf("get_dictation_shortcut_reach")).toHaveLength(1));
    expect(note()).toBeNull();
    expect(desktopKeys()).toBeNull();
  });

  it("says so next to the shortcut where the desktop does not bind it, and follows the core's reports", async () => {
    onCommand("get_dictation_shortcut_reach", () => ({ systemWide: false, desktopShortcut: null }));
    render(<SettingsView />);
    expect(await screen.findByText(notSystemWide)).toBeInTheDocument();
    act(() => hostEmit("dictation:shortcut-reach", { systemWide: true, desktopShortcut: null }));
    await waitFor(() => expect(note()).toBeNull());
    act(() => hostEmit("dictation:shortcut-reach", { systemWide: false, desktopShortcut: null }));
    expect(await screen.findByText(notSystemWide)).toBeInTheDocument();
  });

  it("shows the keys the desktop kept, and where they are changed, until it binds the ones asked for", async () => {
    onCommand("get_dictation_shortcut_reach", () => ({ systemWide: true, desktopShortcut: "Ctrl+Alt+V" }));
    render(<SettingsView />);
    expect(await screen.findByTestId("dictation-desktop-keys")).toHaveTextContent(
      "The desktop keeps its own keys for dictation: Ctrl+Alt+V. Its shortcut settings change them.",
    );
    act(() => hostEmit("dictation:shortcut-reach", { systemWide: true, desktopShortcut: "Meta+F9" }));
    await waitFor(() => expect(desktopKeys()).toHaveTextContent("dictation: Meta+F9."));
    act(() => hostEmit("dictation:shortcut-reach", { systemWide: true, desktopShortcut: null }));
    await waitFor(() => expect(desktopKeys()).toBeNull());
    expect(note()).toBeNull();
  });
});

describe("SettingsView, Models tab", () => {
  it.each([
    [12 * 1_048_576, "12"],
    [1.25 * 1_048_576, "1.3"],
    [0, "0"],
  ])("%i bytes read %s MB", (bytes, text) => expect(mebibytes(bytes)).toBe(text));

  it("lists the models with their states and the storage they take", async () => {
    onCommand("list_models", () => [
      row("tiny", true, { sizeBytes: 75 * 1_048_576 }),
      row("small", false, { downloading: true }),
      row("medium", false),
    ]);
    onCommand("delete_model", () => null);
    onCommand("download_model", () => new Promise(() => undefined));
    render(<SettingsView />);
    fireEvent.click(screen.getByRole("tab", { name: "Models" }));
    const tiny = await screen.findByTestId("model-row-tiny");
    expect(screen.getByText("Storage used: 75 MB")).toBeInTheDocument();
    expect(within(screen.getByTestId("model-row-small")).getByText("…")).toBeInTheDocument();
    fireEvent.click(within(tiny).getByRole("button", { name: "Delete" }));
    fireEvent.click(within(screen.getByTestId("model-row-medium")).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(callsOf("delete_model").map((call) => call.args)).toEqual([{ model: "tiny" }]));
    expect(callsOf("download_model").map((call) => call.args)).toEqual([{ model: "medium" }]);
  });

  it.each([
    ["fails", "Network error: Could not resolve host: models.example.org", "Network error: Could not resolve host: models.example.org"],
    ["is cancelled", "Cancelled", null],
  ])("a download that %s shows under its row: %j", async (_, rejection, shown) => {
    onCommand("list_models", () => [row("medium", false)]);
    onCommand("download_model", () => {
      throw rejection;
    });
    render(<SettingsView />);
    fireEvent.click(screen.getByRole("tab", { name: "Models" }));
    const medium = await screen.findByTestId("model-row-medium");
    fireEvent.click(within(medium).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(callsOf("list_models").length).toBeGreaterThanOrEqual(2));
    await within(medium).findByRole("button", { name: "Download" });
    if (shown === null) expect(within(medium).queryByRole("alert")).toBeNull();
    else expect(within(medium).getByRole("alert")).toHaveTextContent(shown);
  });

  it("shows a dash when nothing is downloaded", async () => {
    onCommand("list_models", () => [row("tiny", false)]);
    render(<SettingsView />);
    fireEvent.click(screen.getByRole("tab", { name: "Models" }));
    expect(await screen.findByText("Storage used: —")).toBeInTheDocument();
  });
});

describe("SettingsView, About tab", () => {
  const check = (patch: Partial<UpdateCheck>): UpdateCheck => ({
    currentVersion: "1.26.14", latestVersion: "1.26.14", updateAvailable: false, downloadUrl: null, notes: null,
    publishedAt: null, platform: "linux-x86_64", packageKind: "deb", manifestUrl: "http://127.0.0.1/feed.json", ...patch,
  });

  async function openAbout() {
    onCommand("plugin:app|version", () => "1.26.14");
    render(<SettingsView />);
    fireEvent.click(screen.getByRole("tab", { name: "About" }));
    await screen.findByText("Version 1.26.14");
    return screen.getByTestId("update-card");
  }

  it("before a check: up to date, the manual-install hint, no badge or details", async () => {
    const card = await openAbout();
    expect(card).toHaveTextContent("You're up to date.");
    expect(card).toHaveTextContent("Install the new package manually");
    expect(screen.queryByTestId("update-details")).toBeNull();
    expect(screen.getByTestId("built-with")).toHaveTextContent("FFmpeg (ffmpeg, ffprobe and its libraries) — GPL-2.0+");
  });

  it("keeps 0.1.0 when the version cannot be read", async () => {
    onCommand("plugin:app|version", () => {
      throw "no version";
    });
    render(<SettingsView />);
    fireEvent.click(screen.getByRole("tab", { name: "About" }));
    await waitFor(() => expect(callsOf("plugin:app|version")).toHaveLength(1));
    expect(screen.getByText("Version 0.1.0")).toBeInTheDocument();
  });

  it("an up-to-date answer shows the platform twice and no download", async () => {
    onCommand("check_for_updates", () => check({}));
    const card = await openAbout();
    fireEvent.click(within(card).getByRole("button", { name: "Check for updates" }));
    const details = await screen.findByTestId("update-details");
    expect(within(card).getAllByText("You're up to date.")).toHaveLength(2);
    expect(within(details).getAllByText("Platform: linux-x86_64")).toHaveLength(2);
    expect(within(card).queryByRole("button", { name: /Download/ })).toBeNull();
  });

  it("a new version offers the DEB in the browser; a later failure clears it", async () => {
    let fail = false;
    onCommand("check_for_updates", () => {
      if (fail) throw "  update feed answered HTTP 503 ";
      return check({ latestVersion: "1.27.0", updateAvailable: true, downloadUrl: "https://example.org/m.deb",
        notes: "Fixes\n- one", publishedAt: "2026-12-01" });
    });
    onCommand("plugin:opener|open_url", () => null);
    const card = await openAbout();
    fireEvent.click(within(card).getByRole("button", { name: "Check for updates" }));
    fireEvent.click(await within(card).findByRole("button", { name: "Download DEB" }));
    expect(callsOf("plugin:opener|open_url").map((call) => call.args)).toEqual([{ url: "https://example.org/m.deb" }]);
    expect(card).toHaveTextContent("Update available: 1.27.0");
    expect(card).toHaveTextContent("Current version: 1.26.14");
    expect(card).toHaveTextContent("Published: 2026-12-01");
    fail = true;
    fireEvent.click(within(card).getByRole("button", { name: "Check for updates" }));
    await within(card).findByText("Couldn't check for updates: update feed answered HTTP 503");
    expect(screen.queryByTestId("update-details")).toBeNull();
    expect(card).toHaveTextContent("You're up to date.");
  });

  it("without a download link shows the manual-install hint and no button", async () => {
    onCommand("check_for_updates", () => check({ latestVersion: "1.27.0", updateAvailable: true }));
    const card = await openAbout();
    fireEvent.click(within(card).getByRole("button", { name: "Check for updates" }));
    const details = await screen.findByTestId("update-details");
    expect(details).toHaveTextContent("Install the new package manually");
    expect(within(card).queryByRole("button", { name: /^Download/ })).toBeNull();
  });
});
