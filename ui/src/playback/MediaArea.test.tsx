import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { showToast } from "../components/Toaster";
import { TranscriptEditor } from "../editor/TranscriptEditor";
import type { Segment } from "../lib/core";
import { callsOf, onCommand } from "../test/mockHost";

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
