import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelStatus, TranscriptDetail, TranscriptSummary } from "../lib/core";
import { HISTORY_EVENT } from "../lib/pageEvents";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { Workspace } from "./Workspace";

vi.mock("../lib/media", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/media")>()),
  // The web view's media element is not there in jsdom: every file lasts ten minutes.
  probeMediaFile: vi.fn(async (path: string) => ({
    path,
    name: path.split("/").pop(),
    sizeBytes: 2048,
    modifiedUnixSec: 0,
    durationSeconds: 600,
  })),
}));
vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));
const { showToast } = await import("../components/Toaster");

const model = (id: ModelStatus["model"], downloaded: boolean): ModelStatus => ({
  model: id,
  downloaded,
  sizeBytes: downloaded ? 1 : null,
  downloading: false,
});

const summary = (id: string, filePath: string, sourceType: TranscriptSummary["sourceType"] = "file") => ({
  id,
  fileName: filePath.split("/").pop()!,
  filePath,
  model: "small",
  language: "en",
  durationMs: 1000,
  wordCount: 2,
  createdAt: Math.floor(Date.now() / 1000) - 120,
  sourceType,
  sourceUrl: null,
});

const detail = (id: string, text = "Stored text."): TranscriptDetail => ({
  ...summary(id, "/media/stored.wav"),
  initialPrompt: null,
  segments: [{ startMs: 0, endMs: 1500, text, speakerId: 1 }],
  speakers: [{ id: 1, name: "Speaker 1", color: "#ff0000" }],
});

function renderWorkspace(props: Partial<Parameters<typeof Workspace>[0]> = {}) {
  const callbacks = {
    onConsumedHistoryId: vi.fn(),
    onConsumedExternalFile: vi.fn(),
    onRailModeChange: vi.fn(),
  };
  const view = render(
    <Workspace openHistoryId={null} externalFilePath={null} resetToken={0} {...callbacks} {...props} />,
  );
  return { ...view, ...callbacks };
}

async function drop(paths: string[]) {
  // Listening settles asynchronously after the drop zone mounts.
  await screen.findByTestId("dropzone");
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    hostEmit("murmelo://drag-drop", { paths, position: { x: 1, y: 1 } });
  });
}

beforeEach(() => {
  vi.mocked(showToast).mockClear();
  onCommand("list_models", () => [model("tiny", true), model("small", true), model("medium", false)]);
  onCommand("list_transcripts", () => []);
});

describe("taking media in", () => {
  it("opens only the first of several dropped files, whatever the letter case of its ending", async () => {
    renderWorkspace();
    await drop(["/media/Talk.MP3", "/media/other.wav"]);
    expect(await screen.findByTestId("file-ready-panel")).toBeInTheDocument();
    expect(await screen.findByText("Talk.MP3")).toBeInTheDocument();
  });

  it("shakes on a file it does not take and opens nothing", async () => {
    renderWorkspace();
    await drop(["/notes/todo.txt"]);
    await drop([]);
    expect(screen.getByTestId("dropzone")).toBeInTheDocument();
    expect(screen.queryByTestId("file-ready-panel")).toBeNull();
  });

  it("opens the newest stored transcript of the same path instead of the file-ready panel", async () => {
    onCommand("list_transcripts", () => [summary("job_new", "/media/a.wav"), summary("job_old", "/media/a.wav")]);
    onCommand("get_transcript", (args) => detail(String(args.id)));
    const { onRailModeChange } = renderWorkspace();
    await waitFor(() => expect(callsOf("list_transcripts")).toHaveLength(1));
    expect(await screen.findAllByText("a.wav")).toHaveLength(2); // the recent list
    await drop(["/media/A.wav"]);
    expect(await screen.findByTestId("file-ready-panel")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await drop(["/media/a.wav"]);
    expect(await screen.findByTestId("transcript-view")).toHaveAttribute("data-transcript-id", "job_new");
    expect(callsOf("get_transcript").map((call) => call.args)).toEqual([{ id: "job_new" }]);
    expect(onRailModeChange).toHaveBeenLastCalledWith("transcript");
  });

  it("imports a dropped bundle, announces it and shows it", async () => {
    onCommand("import_murmz", () => "job_imported");
    onCommand("get_transcript", (args) => detail(String(args.id), "Imported."));
    const announced = vi.fn();
    window.addEventListener(HISTORY_EVENT, announced);
    renderWorkspace();
    await drop(["/in/box.murmz"]);
    expect(await screen.findByText("Imported.")).toBeInTheDocument();
    expect(callsOf("import_murmz")[0]!.args).toEqual({ path: "/in/box.murmz" });
    expect(announced).toHaveBeenCalled();
    window.removeEventListener(HISTORY_EVENT, announced);
  });

  it("a failed bundle import leaves the capture screen with an error toast", async () => {
    onCommand("import_murmz", () => {
      throw "manifest.json is missing";
    });
    renderWorkspace();
    await drop(["/in/broken.murmz"]);
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "manifest.json is missing"));
    expect(screen.getByTestId("dropzone")).toBeInTheDocument();
  });

  it("chooses a file in the media dialog with one Audio / Video filter; a cancelled dialog does nothing", async () => {
    const answers: unknown[] = [null, "/media/chosen.wav"];
    onCommand("plugin:dialog|open", () => answers.shift());
    renderWorkspace();
    await userEvent.click(await screen.findByTestId("dropzone"));
    await waitFor(() => expect(callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(screen.queryByTestId("file-ready-panel")).toBeNull();
    fireEvent.keyDown(screen.getByTestId("dropzone"), { key: "Enter" });
    expect(await screen.findByTestId("file-ready-panel")).toBeInTheDocument();
    expect(callsOf("plugin:dialog|open")[1]!.args).toEqual({
      options: {
        multiple: false,
        filters: [
          { name: "Audio / Video", extensions: ["mp3", "mp4", "m4a", "wav", "mov", "webm", "ogg", "avi", "murmz"] },
        ],
      },
    });
  });
});

it("shows a file dialog that fails as an error toast and stays on the capture screen", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  onCommand("plugin:dialog|open", () => {
    throw "the file chooser portal is not running";
  });
  renderWorkspace();
  await userEvent.click(await screen.findByTestId("dropzone"));
  await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "the file chooser portal is not running"));
  expect(screen.getByTestId("dropzone")).toBeInTheDocument();
});

describe("a run", () => {
  async function startRun(language?: string) {
    window.localStorage.setItem(
      "murmelo.settings",
      JSON.stringify({ version: 4, data: { defaultModel: "tiny", defaultLanguage: language ?? "auto", defaultGpuMode: "cpu" } }),
    );
    const view = renderWorkspace();
    await drop(["/media/talk.wav"]);
    const transcribe = await screen.findByRole("button", { name: "Transcribe" });
    await waitFor(() => expect(transcribe).toBeEnabled());
    await userEvent.click(transcribe);
    await waitFor(() => expect(callsOf("start_transcription")).toHaveLength(1));
    return { ...view, jobId: String(callsOf("start_transcription")[0]!.args.jobId) };
  }

  it("starts with the panel's choices and the source, follows progress and lands on the stored transcript", async () => {
    onCommand("get_transcript", (args) => detail(String(args.id), "As stored, with its speaker."));
    const { jobId, onRailModeChange } = await startRun();
    expect(callsOf("start_transcription")[0]!.args).toEqual({
      jobId,
      path: "/media/talk.wav",
      model: "tiny",
      language: "auto",
      initialPrompt: null,
      sensitivity: "medium",
      sourceType: "file",
      sourceUrl: null,
      gpuMode: "cpu",
      autoDetectSpeakers: false,
      expectedSpeakers: null,
    });
    expect(await screen.findByTestId("transcribing-panel")).toBeInTheDocument();
    act(() => hostEmit("transcription:progress", { jobId, percent: 42 }));
    expect(screen.getByTestId("transcribing-percent")).toHaveTextContent("42%");
    expect(screen.getByText("Whisper Tiny · Auto-detect")).toBeInTheDocument();

    act(() =>
      hostEmit("transcription:done", {
        jobId,
        segments: [{ startMs: 0, endMs: 1500, text: "From the event.", speakerId: null }],
        detectedLanguage: "de",
      }),
    );
    expect(await screen.findByText("As stored, with its speaker.")).toBeInTheDocument();
    expect(screen.getByTestId("speaker-picker")).toHaveTextContent("Speaker 1");
    expect(callsOf("get_transcript").map((call) => call.args)).toEqual([{ id: jobId }]);
    expect(showToast).toHaveBeenCalledWith("success", "Detected: German", 3500);
    expect(onRailModeChange).toHaveBeenLastCalledWith("transcript");
  });

  it("a run in a fixed language shows no detected-language toast, and no segments return to the panel", async () => {
    onCommand("get_transcript", () => ({ ...detail("x"), segments: [] }));
    const { jobId } = await startRun("en");
    act(() => hostEmit("transcription:done", { jobId, segments: [], detectedLanguage: "en" }));
    expect(await screen.findByTestId("file-ready-panel")).toBeInTheDocument();
    expect(showToast).not.toHaveBeenCalledWith("success", expect.anything(), expect.anything());
  });

  it("a cancel keeps the progress until the core's error, which shows with Back to the capture screen", async () => {
    const { jobId } = await startRun();
    await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(callsOf("cancel_transcription")).toEqual([{ cmd: "cancel_transcription", args: { jobId } }]));
    expect(screen.getByTestId("transcribing-panel")).toBeInTheDocument();
    act(() => hostEmit("transcription:error", { jobId, message: "transcription: whisper_full returned -6" }));
    const error = await screen.findByTestId("run-error");
    expect(within(error).getByText("transcription: whisper_full returned -6")).toBeInTheDocument();
    await userEvent.click(within(error).getByRole("button", { name: "Back" }));
    expect(await screen.findByTestId("dropzone")).toBeInTheDocument();
  });

  it("warns of a GPU fallback of any run", async () => {
    renderWorkspace();
    await screen.findByTestId("dropzone");
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      hostEmit("transcription:gpuFallback", null);
    });
    expect(showToast).toHaveBeenCalledWith("warning", "GPU init failed — using CPU for this run.", 5000);
  });
});

describe("opening from outside", () => {
  it("opens a transcript chosen in a list and says so once it is shown", async () => {
    onCommand("get_transcript", (args) => detail(String(args.id), "From the list."));
    const { onConsumedHistoryId } = renderWorkspace({ openHistoryId: "job_list" });
    expect(await screen.findByText("From the list.")).toBeInTheDocument();
    expect(onConsumedHistoryId).toHaveBeenCalled();
  });

  it("lists the library again after edits only once the transcript is left, not with each edit", async () => {
    onCommand("get_transcript", (args) => detail(String(args.id), "From the list."));
    onCommand("list_transcripts", () => [summary("job_list", "/media/stored.wav")]);
    const view = renderWorkspace({ openHistoryId: "job_list" });
    await screen.findByText("From the list.");
    await waitFor(() => expect(callsOf("list_transcripts")).toHaveLength(1));
    // Each edit in the editor announces a change of the library.
    act(() => {
      window.dispatchEvent(new CustomEvent(HISTORY_EVENT));
      window.dispatchEvent(new CustomEvent(HISTORY_EVENT));
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(callsOf("list_transcripts")).toHaveLength(1);
    view.rerender(
      <Workspace
        openHistoryId={null}
        externalFilePath={null}
        resetToken={1}
        onConsumedHistoryId={view.onConsumedHistoryId}
        onConsumedExternalFile={view.onConsumedExternalFile}
        onRailModeChange={view.onRailModeChange}
      />,
    );
    await waitFor(() => expect(callsOf("list_transcripts")).toHaveLength(2));
    expect(await screen.findByTestId("recent-list")).toHaveTextContent("stored.wav");
  });

  it("mounted after a reset with a file from the menu, shows the file-ready panel", async () => {
    const { onConsumedExternalFile } = renderWorkspace({ resetToken: 3, externalFilePath: "/media/menu.wav" });
    expect(await screen.findByTestId("file-ready-panel")).toBeInTheDocument();
    expect(onConsumedExternalFile).toHaveBeenCalled();
  });

  it("a new reset token brings back the capture screen", async () => {
    const view = renderWorkspace();
    await drop(["/media/x.wav"]);
    await screen.findByTestId("file-ready-panel");
    view.rerender(
      <Workspace
        openHistoryId={null}
        externalFilePath={null}
        resetToken={1}
        onConsumedHistoryId={view.onConsumedHistoryId}
        onConsumedExternalFile={view.onConsumedExternalFile}
        onRailModeChange={view.onRailModeChange}
      />,
    );
    expect(await screen.findByTestId("dropzone")).toBeInTheDocument();
  });
});
