import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showToast } from "../components/Toaster";
import { TranscriptEditor } from "../editor/TranscriptEditor";
import type { Segment } from "../lib/core";
import { EditorWithState } from "../test/EditorWithState";
import { callsOf, onCommand } from "../test/mockHost";
import { useEditorPlayback } from "./useEditorPlayback";

vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));

const SEGMENTS: Segment[] = [{ startMs: 0, endMs: 1000, text: "One", speakerId: null }];

function show(fileName: string) {
  return render(
    <TranscriptEditor
      transcriptId="job_1"
      fileName={fileName}
      filePath={`/media/${fileName}`}
      segments={SEGMENTS}
      speakers={[]}
      onSegmentsChange={() => {}}
      onSpeakersChange={() => {}}
      onRename={() => {}}
    />,
  );
}

// Answers a preview command only when the test says so.
function held(command: "ensure_audio_preview" | "ensure_video_preview") {
  let settle: { resolve: (path: string) => void; reject: (text: string) => void } | null = null;
  onCommand(command, () => new Promise((resolve, reject) => (settle = { resolve, reject })));
  return {
    resolve: (path: string) => settle!.resolve(path),
    reject: (text: string) => settle!.reject(text),
  };
}

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
});

describe("media area", () => {
  it("prepares a remux for an avi and switches to the video view when it arrives", async () => {
    const video = held("ensure_video_preview");
    show("clip.avi");
    expect(await screen.findByTestId("preview-strip")).toHaveTextContent("Preparing a safe playback remux…");
    expect(callsOf("ensure_audio_preview").map((call) => call.args)).toEqual([{ path: "/media/clip.avi" }]);
    video.resolve("/previews/clip.preview.remux.mp4");
    expect(await screen.findByTestId("video-status")).toHaveTextContent("Playback preview ready");
  });

  it("offers the default player when the remux is refused, and says why opening failed", async () => {
    const video = held("ensure_video_preview");
    onCommand("plugin:opener|open_path", () => {
      throw "refusing to open an executable file";
    });
    show("clip.avi");
    video.reject("This video needs more than a safe remux for in-app playback.");
    fireEvent.click(await screen.findByRole("button", { name: "Open in default player" }));
    await waitFor(() => expect(callsOf("plugin:opener|open_path").map((call) => call.args)).toEqual([{ path: "/media/clip.avi" }]));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "refusing to open an executable file"));
    expect(screen.getByTestId("player-bar")).toBeInTheDocument();
  });

  it("plays an mp4 directly and asks for the remux only after the element fails on it", async () => {
    held("ensure_video_preview");
    show("clip.mp4");
    const element = (await screen.findByTestId("video-view")).querySelector("video")!;
    expect(callsOf("ensure_video_preview")).toEqual([]);
    fireEvent.error(element);
    expect(await screen.findByTestId("preview-strip")).toHaveTextContent("Preparing a safe playback remux…");
    expect(callsOf("ensure_video_preview")).toHaveLength(1);
  });

  it("plays an audio file by segment, with no player bar and no preview", () => {
    show("talk.m4a");
    expect(screen.queryByTestId("player-bar")).toBeNull();
    expect(screen.queryByTestId("preview-strip")).toBeNull();
    expect(callsOf("ensure_audio_preview")).toEqual([]);
    expect(screen.getByLabelText("Play this segment")).toBeInTheDocument();
  });
});

describe("subtitles", () => {
  // jsdom has no text tracks: each track element gets one whose cues are those of the texts below,
  // numbered from 1, as the web view makes them from the subtitle file.
  let cues: Map<string, { text: string }>;
  const builds = vi.fn(() => "blob:subtitles");
  beforeEach(() => {
    cues = new Map();
    Object.defineProperty(HTMLTrackElement.prototype, "track", {
      configurable: true,
      get: () => ({ mode: "disabled", cues: { getCueById: (id: string) => cues.get(id) ?? null } }),
    });
    builds.mockClear();
    vi.stubGlobal("URL", Object.assign(Object.create(URL), { createObjectURL: builds, revokeObjectURL: () => {} }));
  });
  afterEach(() => {
    // The editor revokes its subtitle file as it goes: before the stand-ins do.
    cleanup();
    Reflect.deleteProperty(HTMLTrackElement.prototype, "track");
    vi.unstubAllGlobals();
  });

  const Video = ({ first }: { first: Segment[] }) => (
    <EditorWithState transcriptId="job_1" fileName="clip.mp4" filePath="/media/clip.mp4" segments={first} speakers={[]} />
  );

  function editText(idx: number, text: string) {
    const row = within(screen.getAllByTestId("segment")[idx]!);
    fireEvent.doubleClick(row.getByTestId("segment-text"));
    fireEvent.change(row.getByTestId("segment-editor"), { target: { value: text } });
    fireEvent.blur(row.getByTestId("segment-editor"));
  }

  it("follows a text edit taken back: the cue shows the text again", async () => {
    render(
      <Video
        first={[
          { startMs: 0, endMs: 1000, text: "Hello Ann", speakerId: null },
          { startMs: 1000, endMs: 2000, text: "Bye", speakerId: null },
        ]}
      />,
    );
    await screen.findByTestId("video-view");
    cues.set("1", { text: "Hello Ann" }).set("2", { text: "Bye" });
    expect(builds).toHaveBeenCalledTimes(1);

    editText(0, "Hello Anne");
    await waitFor(() => expect(cues.get("1")!.text).toBe("Hello Anne"));
    editText(0, "Hello Ann");
    await waitFor(() => expect(cues.get("1")!.text).toBe("Hello Ann"));
    editText(1, "Bye now");
    await waitFor(() => expect(cues.get("2")!.text).toBe("Bye now"));
    expect(cues.get("1")!.text).toBe("Hello Ann");
    // Each edit changed its cue in place; the subtitle file was built once.
    expect(builds).toHaveBeenCalledTimes(1);
  });
});

describe("following the playback", () => {
  // The whole-track player's element plays when asked; its position moves only by seeks.
  beforeEach(() => {
    const paused = new WeakMap<HTMLMediaElement, boolean>();
    vi.spyOn(HTMLMediaElement.prototype, "paused", "get").mockImplementation(function (this: HTMLMediaElement) {
      return paused.get(this) ?? true;
    });
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      paused.set(this, false);
      this.dispatchEvent(new Event("play"));
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
      if (paused.get(this) === false) this.dispatchEvent(new Event("pause"));
      paused.set(this, true);
    });
  });

  it("brings the row being heard back into view when play is pressed again", () => {
    const segments = Array.from({ length: 40 }, (_, index) => ({
      startMs: index * 1000,
      endMs: index * 1000 + 900,
      text: `Sentence ${index}.`,
      speakerId: null,
    }));
    const scrollToRow = vi.fn();
    const { result } = renderHook(() =>
      useEditorPlayback({ filePath: "/recordings/voice-note-1.webm", fileName: "Voice note", segments, isVoiceNote: true, scrollToRow }),
    );
    act(() => result.current.seekTo(20_000));
    act(() => result.current.toggle());
    expect(scrollToRow).toHaveBeenLastCalledWith(20);
    act(() => result.current.toggle());
    expect(result.current.trackPlaying).toBe(false);

    // Paused, the user reads elsewhere in the list; play brings row 20 back at once.
    scrollToRow.mockClear();
    act(() => result.current.onUserScroll());
    act(() => result.current.toggle());
    expect(scrollToRow).toHaveBeenCalledWith(20);

    // Scrolled away while playing, the list stays put as play moves on, until play is pressed again.
    scrollToRow.mockClear();
    act(() => result.current.onUserScroll());
    act(() => result.current.trackPosition.set(25_000));
    expect(scrollToRow).not.toHaveBeenCalled();
    act(() => result.current.toggle());
    act(() => result.current.toggle());
    expect(scrollToRow).toHaveBeenCalledWith(25);
  });
});
