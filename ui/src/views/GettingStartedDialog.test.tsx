import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import type { ModelRow } from "../models/ModelStore";
import { onCommand } from "../test/mockHost";
import { GettingStartedDialog, type GettingStartedDialogProps } from "./GettingStartedDialog";

const model = (id: string, patch: Partial<ModelRow> = {}): ModelRow => ({
  model: id as ModelRow["model"], downloaded: false, downloading: false, sizeBytes: null, ...patch,
});

function props(patch: Partial<GettingStartedDialogProps> = {}): GettingStartedDialogProps {
  return {
    open: true, currentLocale: "en", dictationShortcut: "Control+Alt+V", defaultLanguage: "auto",
    defaultModel: "small", models: [model("small"), model("medium")], loadingModels: false,
    onLocaleChange: vi.fn(), onDefaultLanguageChange: vi.fn(), onShortcutChange: vi.fn(), onModelChange: vi.fn(),
    onDownloadModel: vi.fn(() => Promise.resolve()), onContinue: vi.fn(), ...patch,
  };
}

const status = () => screen.getByTestId("getting-started-status");
const continueButton = () => screen.getByRole("button", { name: "Continue" });

afterEach(() => i18n.changeLanguage("en"));

describe("GettingStartedDialog", () => {
  it("downloading Medium makes it the default; Continue waits for the download to end", () => {
    const given = props();
    const { rerender } = render(<GettingStartedDialog {...given} />);
    const medium = screen.getByTestId("first-run-card-medium");
    fireEvent.click(within(medium).getByRole("button", { name: "Download model" }));
    expect(given.onModelChange).toHaveBeenCalledWith("medium");
    expect(given.onDownloadModel).toHaveBeenCalledWith("medium");

    const downloading = model("medium", { downloading: true, progress: { downloaded: 512 * 1024, total: 1024 * 1024 } });
    rerender(<GettingStartedDialog {...given} defaultModel="medium" models={[model("small"), downloading]} />);
    expect(within(medium).getByText("512 KB / 1.0 MB")).toBeInTheDocument();
    expect(screen.getByTestId("selected-model")).toHaveTextContent("Medium will become your default transcription model.");
    expect(status()).toHaveTextContent("Download at least one model to continue.");
    expect(continueButton()).toBeDisabled();

    rerender(<GettingStartedDialog {...given} defaultModel="medium" models={[model("small"), model("medium", { downloaded: true })]} />);
    expect(screen.getByTestId("selected-model")).toHaveTextContent("Medium is downloaded and will be used by default.");
    expect(status()).toHaveTextContent("You’re ready to transcribe.");
    fireEvent.click(continueButton());
    expect(given.onContinue).toHaveBeenCalled();
  });

  it.each<[string, Partial<GettingStartedDialogProps>, string, boolean]>([
    ["loading", { loadingModels: true, models: [] }, "Checking installed models…", true],
    ["another model on disk", { models: [model("small"), model("tiny", { downloaded: true })] }, "You’re ready to transcribe.", false],
  ])("footer while %s", (_, patch, text, disabled) => {
    render(<GettingStartedDialog {...props(patch)} />);
    expect(status()).toHaveTextContent(text);
    expect(continueButton().hasAttribute("disabled")).toBe(disabled);
  });

  it("selects Small when the default is not a first-run model, and a card click chooses its model", () => {
    const given = props({ defaultModel: "large" });
    render(<GettingStartedDialog {...given} />);
    expect(screen.getByTestId("first-run-card-small")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByTestId("first-run-card-medium"));
    expect(given.onModelChange).toHaveBeenCalledWith("medium");
    expect(given.onDownloadModel).not.toHaveBeenCalled();
  });

  it("asks for the microphone: denied can ask again, granted is final, a failure counts as denied", async () => {
    let answer: () => unknown = () => false;
    onCommand("request_microphone_permission", () => answer());
    const given = props();
    const { rerender } = render(<GettingStartedDialog {...given} />);
    const line = () => screen.getByTestId("microphone-line");
    fireEvent.click(screen.getByRole("button", { name: "Allow microphone" }));
    expect(screen.getByRole("button", { name: "Requesting..." })).toBeDisabled();
    await screen.findByText(/Microphone access was not granted/);
    expect(line()).not.toHaveTextContent(/macOS|Privacy/);

    answer = () => {
      throw "no microphone";
    };
    fireEvent.click(screen.getByRole("button", { name: "Allow microphone" }));
    await screen.findByRole("button", { name: "Allow microphone" });
    expect(line()).toHaveTextContent(/not granted/);

    answer = () => true;
    fireEvent.click(screen.getByRole("button", { name: "Allow microphone" }));
    expect(await screen.findByRole("button", { name: "Ready" })).toBeDisabled();
    expect(line()).toHaveTextContent("Microphone access is enabled.");

    // Closed and opened again, the dialog keeps the last answer.
    rerender(<GettingStartedDialog {...given} open={false} />);
    rerender(<GettingStartedDialog {...given} open />);
    expect(await screen.findByRole("button", { name: "Ready" })).toBeDisabled();
  });

  it("passes the defaults on, records a shortcut, and shows its texts in a newly chosen language", async () => {
    const given = props();
    render(<GettingStartedDialog {...given} />);
    fireEvent.click(screen.getByRole("button", { name: "Default language" }));
    fireEvent.click(screen.getByRole("option", { name: "German" }));
    expect(given.onDefaultLanguageChange).toHaveBeenCalledWith("de");

    const recorder = screen.getByTestId("shortcut-recorder");
    fireEvent.click(recorder);
    fireEvent.keyDown(recorder, { key: "Shift", shiftKey: true });
    expect(screen.getByText(/Use at least one modifier/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(given.onShortcutChange).toHaveBeenCalledWith("Control+Alt+V");

    fireEvent.click(screen.getByRole("button", { name: "Interface language" }));
    fireEvent.click(screen.getByRole("option", { name: "Deutsch" }));
    expect(given.onLocaleChange).toHaveBeenCalledWith("de");
    await act(() => i18n.changeLanguage("de"));
    expect(screen.getByText("Erste Schritte")).toBeInTheDocument();
  });
});
