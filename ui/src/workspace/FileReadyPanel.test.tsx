import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { ModelStatus } from "../lib/core";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { FileReadyPanel, expectedSpeakerCount, languageChoices, type TranscribeRequest } from "./FileReadyPanel";
import { formatRecentTime } from "./recentTime";
import { formatRemainingTime } from "./remainingTime";

vi.mock("../lib/media", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/media")>()),
  probeMediaFile: vi.fn(async (path: string) => {
    if (path.includes("missing")) throw "No such file or directory (os error 2)";
    return { path, name: "clip.wav", sizeBytes: 2048, modifiedUnixSec: 0, durationSeconds: 600 };
  }),
}));

const t = (key: string) => key;
const row = (model: ModelStatus["model"], downloaded: boolean): ModelStatus => ({
  model,
  downloaded,
  sizeBytes: null,
  downloading: false,
});

async function choose(label: string, option: string) {
  await userEvent.click(screen.getByRole("button", { name: label }));
  // An option's name is its label followed by its hint.
  const name = new RegExp(`^${option.replace(/[.+]/g, "\\$&")}`);
  await userEvent.click(within(screen.getByRole("listbox", { name: label })).getByRole("option", { name }));
}

function renderPanel(sourceType: "file" | "microphone" = "file", path = "/media/clip.wav") {
  const onTranscribe = vi.fn<(request: TranscribeRequest) => void>();
  render(
    <FileReadyPanel path={path} sourceType={sourceType} onCancel={vi.fn()} onPickDifferent={vi.fn()} onTranscribe={onTranscribe} />,
  );
  return onTranscribe;
}

describe("the file-ready panel", () => {
  it("hands over the choices: a trimmed-later context, the switch's count only when on", async () => {
    onCommand("list_models", () => [row("small", true)]);
    const onTranscribe = renderPanel();
    await screen.findByText("clip.wav");
    expect(screen.getByTestId("estimate")).toHaveTextContent("Estimated time ~2 min");
    await userEvent.click(screen.getByRole("button", { name: "Advanced" }));
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "  Names: Ilario  " } });
    await userEvent.click(screen.getByRole("button", { name: "High" }));
    await userEvent.click(screen.getByRole("switch", { name: "Auto-detect speakers (Experimental)" }));
    await choose("Expected speakers", "4+ speakers");
    const transcribe = screen.getByRole("button", { name: "Transcribe" });
    await waitFor(() => expect(transcribe).toBeEnabled());
    await userEvent.click(transcribe);
    expect(onTranscribe.mock.calls[0]![0]).toMatchObject({
      model: "small",
      language: "auto",
      initialPrompt: "  Names: Ilario  ",
      sensitivity: "high",
      autoDetectSpeakers: true,
      expectedSpeakers: 4,
    });
  });

  it("offers no speaker detection for a voice note", async () => {
    onCommand("list_models", () => [row("small", true)]);
    const onTranscribe = renderPanel("microphone");
    await screen.findByText("clip.wav");
    await userEvent.click(screen.getByRole("button", { name: "Advanced" }));
    expect(screen.queryByTestId("speaker-detection")).toBeNull();
    const transcribe = screen.getByRole("button", { name: "Transcribe" });
    await waitFor(() => expect(transcribe).toBeEnabled());
    await userEvent.click(transcribe);
    expect(onTranscribe.mock.calls[0]![0]).toMatchObject({ autoDetectSpeakers: false, expectedSpeakers: null });
  });

  it("cannot start before the model is on disk, and downloads it with progress", async () => {
    let listing = [row("small", false)];
    onCommand("list_models", () => listing);
    onCommand("download_model", () => new Promise(() => {}));
    renderPanel();
    const notice = await screen.findByTestId("model-notice");
    expect(notice).toHaveTextContent("small model isn't downloaded yet (465 MB)");
    expect(screen.getByRole("button", { name: "Transcribe" })).toBeDisabled();
    await userEvent.click(within(notice).getByRole("button", { name: "Download" }));
    expect(callsOf("download_model")[0]!.args).toEqual({ model: "small" });
    expect(await screen.findByTestId("model-download-figures")).toHaveTextContent("…");
    expect(screen.getByRole("progressbar", { name: "Downloading small…" })).toHaveAttribute("aria-valuenow", "0");
    hostEmit("model:progress", { model: "small", downloaded: 512 * 1024, total: 1024 * 1024, done: false });
    await waitFor(() => expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "50"));
    listing = [row("small", true)];
    hostEmit("model:progress", { model: "small", downloaded: 1024 * 1024, total: 1024 * 1024, done: true });
    await waitFor(() => expect(screen.getByRole("button", { name: "Transcribe" })).toBeEnabled());
    expect(screen.queryByTestId("model-notice")).toBeNull();
  });

  it("says under the notice why the model download failed, and forgets it on the next try", async () => {
    onCommand("list_models", () => [row("small", false)]);
    let answer: () => Promise<null> = async () => Promise.reject("HTTP 503 Service Unavailable while downloading ggml-small.bin");
    onCommand("download_model", () => answer());
    renderPanel();
    const notice = await screen.findByTestId("model-notice");
    await userEvent.click(within(notice).getByRole("button", { name: "Download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("HTTP 503 Service Unavailable while downloading ggml-small.bin");
    answer = () => new Promise(() => {});
    await userEvent.click(within(screen.getByTestId("model-notice")).getByRole("button", { name: "Download" }));
    await screen.findByTestId("model-download-figures");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says when the file cannot be read and keeps Transcribe off", async () => {
    onCommand("list_models", () => [row("small", true)]);
    renderPanel("file", "/media/missing.wav");
    expect(await screen.findByText("Couldn't read this file.")).toBeInTheDocument();
    expect(screen.getByTestId("estimate")).toHaveTextContent("Estimated time —");
    expect(screen.getByRole("button", { name: "Transcribe" })).toBeDisabled();
  });

  it("switching engines and models keeps the language only where the model allows it", async () => {
    onCommand("list_models", () => [row("small", true)]);
    window.localStorage.setItem("murmelo.settings", JSON.stringify({ version: 4, data: { defaultLanguage: "de" } }));
    renderPanel();
    await screen.findByText("clip.wav");
    await choose("Engine", "Parakeet");
    expect(screen.getByRole("button", { name: "Model" })).toHaveTextContent("Parakeet 0.6B v3");
    expect(screen.getByRole("button", { name: "Language" })).toHaveTextContent("German");
    await choose("Model", "Parakeet 1.1B");
    expect(screen.getByRole("button", { name: "Language" })).toHaveTextContent("English only");
    await choose("Engine", "Whisper");
    expect(screen.getByRole("button", { name: "Model" })).toHaveTextContent("Tiny");
  });
});

describe("choices", () => {
  it.each([
    ["parakeet-tdt-1.1b", ["en"]],
    ["small", 101],
  ])("%s offers %j", (model, expected) => {
    const values = languageChoices(model, t).map((option) => option.value);
    if (typeof expected === "number") expect(values).toHaveLength(expected);
    else expect(values).toEqual(expected);
  });

  it("Parakeet v3 offers its 26 choices, auto named as such", () => {
    const choices = languageChoices("parakeet-tdt-0.6b-v3", t);
    expect(choices).toHaveLength(26);
    expect(choices[0]).toEqual({ value: "auto", label: "fileReady.languageAutoParakeet" });
    expect(choices.map((option) => option.value)).not.toContain("ja");
  });

  it.each([
    [false, "4", null],
    [true, "auto", null],
    [true, "4", 4],
    [true, "2", 2],
  ])("detection %s with %s expects %s speakers", (on, choice, count) => {
    expect(expectedSpeakerCount(on, choice)).toBe(count);
  });
});

describe("times", () => {
  const start = 1_000_000;
  it.each([
    [0, 30_000, "—"],
    [25, 30_000, "~2 min"],
    [50, 50_000, "~50s"],
    [99, 99_000, "~1s"],
    [100, 10_000, "~0s"],
  ])("at %i%% after %i ms the rest reads %s", (percent, elapsed, text) => {
    expect(formatRemainingTime(percent, start, start + elapsed)).toBe(text);
  });

  const now = 2_000_000_000_000;
  const at = (secondsAgo: number) => now / 1000 - secondsAgo;
  it.each([
    [59, "just now"],
    [60, "1m ago"],
    [3599, "59m ago"],
    [86_399, "23h ago"],
    [86_400, "1d ago"],
    [604_799, "6d ago"],
    [-500, "just now"],
  ])("a transcript %i s old is %s", (secondsAgo, text) => {
    expect(formatRecentTime(at(secondsAgo), now)).toBe(text);
  });

  it("a week old shows the date", () => {
    expect(formatRecentTime(at(604_800), now)).toBe(new Date((now / 1000 - 604_800) * 1000).toLocaleDateString());
  });
});
