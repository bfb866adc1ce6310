import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelStatus, TranscriptDetail, TranscriptSummary } from "../lib/core";
import { HISTORY_EVENT } from "../lib/pageEvents";
import { installFakeMicrophone } from "../test/fakeMicrophone";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { Workspace } from "./Workspace";

vi.mock("../lib/media", async (importOriginal) =>
  (await import("../test/probedMedia")).withProbedMedia(await importOriginal()),
);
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
  /** Draws the same Workspace again, as the main window does when it hands on a new history id or reset. */
  const redraw = (next: { openHistoryId?: string | null; resetToken?: number; externalFilePath?: string | null }) =>
    view.rerender(
      <Workspace openHistoryId={null} externalFilePath={null} resetToken={0} {...callbacks} {...next} />,
    );
  return { ...view, ...callbacks, redraw };
}

async function drop(paths: string[]) {
  // Listening settles asynchronously after the drop zone mounts.
  await screen.findByTestId("dropzone");
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    hostEmit("murmelo://drag-drop", { paths, position: { x: 1, y: 1 } });
  });
}

/** A command answer the test gives when it wants. */
function held<T>() {
  let settle!: { resolve: (value: T) => void; reject: (error: unknown) => void };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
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

  it("shakes again on each further file it does not take", async () => {
    renderWorkspace();
    const zone = await screen.findByTestId("dropzone");
    const shaken = () => /translateX\((?!0px)/.test(zone.style.transform);
    for (const paths of [["/notes/todo.txt"], ["/notes/plan.pdf"]]) {
      await drop(paths);
      await waitFor(() => expect(shaken()).toBe(true));
      await waitFor(() => expect(shaken()).toBe(false));
    }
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
    view.redraw({ resetToken: 1 });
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
    view.redraw({ resetToken: 1 });
    expect(await screen.findByTestId("dropzone")).toBeInTheDocument();
  });
});

describe("recordings and link imports", () => {
  let microphone: ReturnType<typeof installFakeMicrophone>;
  beforeEach(() => {
    microphone = installFakeMicrophone();
    return () => microphone.uninstall();
  });

  const recordButtons = () => [
    screen.getByRole("button", { name: "Record and Transcribe" }),
    screen.getByRole("button", { name: "Record system audio" }),
  ];

  it("no recorder starts while a link import runs, also on a capture screen shown again meanwhile", async () => {
    const answer = held<unknown>();
    onCommand("ingest_url", () => answer.promise);
    renderWorkspace();
    await userEvent.type(await screen.findByRole("textbox", { name: "Paste a direct audio/video URL" }), "https://x/talk.mp3{Enter}");
    await screen.findByRole("button", { name: "Fetching…" });
    for (const button of recordButtons()) expect(button).toBeDisabled();

    await drop(["/media/other.wav"]);
    await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await screen.findByTestId("capture-bar");
    for (const button of recordButtons()) expect(button).toBeDisabled();
    await userEvent.click(recordButtons()[0]!);
    expect(microphone.getUserMedia).not.toHaveBeenCalled();

    answer.resolve({ localPath: "/d/ing_1.mp3", sourceType: "url", sourceUrl: "https://x/talk.mp3", displayName: "talk.mp3" });
    expect(await screen.findByTestId("file-name")).toHaveTextContent("ing_1.mp3");
  });

  it("the link field waits while the microphone is being opened", async () => {
    let grant!: () => void;
    microphone.getUserMedia.mockImplementationOnce(
      () => new Promise<MediaStream>((resolve) => (grant = () => resolve({ getTracks: () => [] } as unknown as MediaStream))),
    );
    renderWorkspace();
    await userEvent.click(await screen.findByRole("button", { name: "Record and Transcribe" }));
    expect(screen.getByRole("textbox", { name: "Paste a direct audio/video URL" })).toBeDisabled();
    expect(recordButtons()[1]).toBeDisabled();
    act(() => grant());
    expect(await screen.findByText("Recording…")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
  });

  it("while a recording runs, neither a dropped file nor a recent transcript replaces it", async () => {
    onCommand("list_transcripts", () => [summary("job_old", "/media/old.wav")]);
    renderWorkspace();
    const recent = await within(await screen.findByTestId("recent-list")).findByRole("button", { name: /old\.wav/ });
    await userEvent.click(screen.getByRole("button", { name: "Record and Transcribe" }));
    await screen.findByText("Recording…");
    await drop(["/media/other.wav"]);
    await userEvent.click(screen.getByTestId("dropzone"));
    expect(recent).toBeDisabled();
    expect(screen.getByText("Recording…")).toBeInTheDocument();
    expect(callsOf("plugin:dialog|open")).toEqual([]);

    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await drop(["/media/other.wav"]);
    expect(await screen.findByTestId("file-ready-panel")).toBeInTheDocument();
  });

  it("a file chosen in a dialog opened before the recording began does not replace the recording", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const view = renderWorkspace();
    await userEvent.click(await screen.findByRole("button", { name: "Record and Transcribe" }));
    await screen.findByText("Recording…");
    view.redraw({ externalFilePath: "/media/chosen.wav" });
    await waitFor(() => expect(view.onConsumedExternalFile).toHaveBeenCalled());
    expect(screen.getByText("Recording…")).toBeInTheDocument();
    expect(screen.queryByTestId("file-ready-panel")).toBeNull();
    expect(microphone.tracks[0]!.stop).not.toHaveBeenCalled();
    // Left running, the recording would be saved as the test ends, into the next test.
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
  });

  it.each([
    ["voice note", "Record and Transcribe", "save_recording", "Saving recording…", "/data/recordings/voice-note-7.webm"],
    ["system-audio capture", "Record system audio", "stop_system_audio_recording", "Saving system audio…", "/data/recordings/system-audio-7.wav"],
  ])("a %s saved after the user left is waiting in the file-ready panel on return", async (_, start, saveCommand, saving, path) => {
    const answer = held<string>();
    onCommand(saveCommand, () => answer.promise);
    const first = renderWorkspace();
    await userEvent.click(await screen.findByRole("button", { name: start }));
    await userEvent.click(await screen.findByRole("button", { name: "Stop & transcribe" }));
    await screen.findByText(saving);
    first.unmount();
    await act(async () => answer.resolve(path));

    renderWorkspace();
    expect(await screen.findByTestId("file-name")).toHaveTextContent(path.split("/").pop()!);
    expect(callsOf(saveCommand)).toHaveLength(1);
  });
});

describe("the editor's work stays with its own transcript", () => {
  const stored = (id: string, word: string, sourceType: TranscriptSummary["sourceType"] = "file"): TranscriptDetail => ({
    ...summary(id, `/media/${id}.wav`, sourceType),
    initialPrompt: null,
    segments: [
      { startMs: 0, endMs: 1000, text: `${word} one.`, speakerId: 1 },
      { startMs: 1000, endMs: 2000, text: `${word} two.`, speakerId: 1 },
    ],
    speakers: [{ id: 1, name: `${word} speaker`, color: "#ff0000" }],
  });
  const library: Record<string, TranscriptDetail> = {
    A: stored("A", "Alpha"),
    B: stored("B", "Beta"),
    N: stored("N", "Note", "microphone"),
  };

  function open(view: ReturnType<typeof renderWorkspace>, id: string, resetToken = 0) {
    view.redraw({ openHistoryId: id, resetToken });
  }
  const texts = () => screen.getAllByTestId("segment-text").map((element) => element.textContent);

  beforeEach(() => {
    onCommand("get_transcript", (args) => library[String(args.id)]);
  });

  it.each<[string, string, () => Promise<void>]>([
    ["a refused shift", "shift_transcript_timestamps", async () => {
      fireEvent.click(screen.getByLabelText("Timestamp tools"));
      fireEvent.change(screen.getByTestId("shift-offset"), { target: { value: "1" } });
      fireEvent.click(screen.getByText("Apply"));
    }],
    ["a speaker deletion", "delete_speaker", async () => {
      fireEvent.click(within(screen.getByTestId("speaker-chip")).getByLabelText("Delete"));
    }],
  ])("%s answered after another transcript opened changes nothing of that one", async (_, command, act_) => {
    const answer = held<null>();
    onCommand(command, () => answer.promise);
    const view = renderWorkspace({ openHistoryId: "A" });
    expect(await screen.findByText("Alpha one.")).toBeInTheDocument();
    await act_();
    await waitFor(() => expect(callsOf(command)).toHaveLength(1));
    open(view, "B");
    expect(await screen.findByText("Beta one.")).toBeInTheDocument();
    await act(async () => (command === "delete_speaker" ? answer.resolve(null) : answer.reject("shift would move timestamps before 00:00")));

    expect(texts()).toEqual(["Beta one.", "Beta two."]);
    expect(screen.getAllByTestId("speaker-picker")[0]).toHaveTextContent("Beta speaker");
    fireEvent.doubleClick(screen.getAllByTestId("segment-text")[1]!);
    fireEvent.change(screen.getByTestId("segment-editor"), { target: { value: "Beta two, corrected." } });
    fireEvent.blur(screen.getByTestId("segment-editor"));
    await waitFor(() =>
      expect(callsOf("update_segment_text").map((call) => call.args)).toEqual([
        { transcriptId: "B", idx: 1, text: "Beta two, corrected." },
      ]),
    );
  });

  it("assign mode ends with its transcript", async () => {
    const view = renderWorkspace({ openHistoryId: "A" });
    fireEvent.click(within(await screen.findByTestId("speaker-chip")).getByRole("button", { name: "Alpha speaker" }));
    expect(screen.getByTestId("assign-hint")).toBeInTheDocument();
    open(view, "B");
    await screen.findByText("Beta one.");
    expect(screen.queryByTestId("assign-hint")).toBeNull();
    fireEvent.click(screen.getAllByTestId("segment")[1]!);
    expect(callsOf("assign_segment_speaker")).toEqual([]);
  });

  // Each draft is typed, then its field goes away with the editor and no blur: a new reset token
  // (Ctrl+1) or another transcript opened in its place.
  it.each<[string, string, () => Promise<void>, string, Record<string, unknown>, (view: ReturnType<typeof renderWorkspace>) => void]>([
    ["a segment's text, on Ctrl+1", "A", async () => {
      fireEvent.doubleClick(screen.getAllByTestId("segment-text")[1]!);
      fireEvent.change(screen.getByTestId("segment-editor"), { target: { value: " Alpha two, corrected. " } });
    }, "update_segment_text", { transcriptId: "A", idx: 1, text: "Alpha two, corrected." }, (view) => open(view, "A", 1)],
    ["a segment's text, on opening another transcript", "A", async () => {
      fireEvent.doubleClick(screen.getAllByTestId("segment-text")[1]!);
      fireEvent.change(screen.getByTestId("segment-editor"), { target: { value: "Alpha two, corrected." } });
    }, "update_segment_text", { transcriptId: "A", idx: 1, text: "Alpha two, corrected." }, (view) => open(view, "B")],
    ["a speaker's name", "A", async () => {
      fireEvent.doubleClick(within(screen.getByTestId("speaker-chip")).getByRole("button", { name: "Alpha speaker" }));
      fireEvent.change(await screen.findByLabelText("Speaker name"), { target: { value: "Ann" } });
    }, "rename_speaker", { transcriptId: "A", speakerId: 1, name: "Ann" }, (view) => open(view, "A", 1)],
    ["a voice note's title", "N", async () => {
      fireEvent.click(screen.getByRole("button", { name: "Rename note" }));
      fireEvent.change(await screen.findByTestId("title-field"), { target: { value: "Call with Ann" } });
    }, "rename_transcript", { transcriptId: "N", fileName: "Call with Ann" }, (view) => open(view, "A", 1)],
  ])("%s typed and not yet saved is saved when its field goes away", async (_, id, type, command, sent, leave) => {
    const view = renderWorkspace({ openHistoryId: id });
    await screen.findAllByTestId("segment-text");
    await type();
    leave(view);
    await waitFor(() => expect(callsOf(command).map((call) => call.args)).toEqual([sent]));
  });
});
