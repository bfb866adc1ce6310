// A recording through the whole main window: nothing but the user's Cancel discards it, whichever
// way the user goes while it runs or is being saved.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainWindowView } from "../main-window/MainWindowView";
import { installFakeMicrophone } from "../test/fakeMicrophone";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";

vi.mock("../lib/media", async (importOriginal) =>
  (await import("../test/probedMedia")).withProbedMedia(await importOriginal()),
);
vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));
const { showToast } = await import("../components/Toaster");

const VOICE_NOTE = "/data/recordings/voice-note-7.webm";
const SYSTEM_AUDIO = "/data/recordings/system-audio-7.wav";

let microphone: ReturnType<typeof installFakeMicrophone>;
beforeEach(() => {
  vi.mocked(showToast).mockClear();
  microphone = installFakeMicrophone();
  onCommand("list_models", () => [{ model: "small", downloaded: true, sizeBytes: 1, downloading: false }]);
  onCommand("save_recording", () => VOICE_NOTE);
  onCommand("stop_system_audio_recording", () => SYSTEM_AUDIO);
});
afterEach(() => microphone.uninstall());

const press = (key: string) => fireEvent.keyDown(document, { key, ctrlKey: true });
const shownFile = () => screen.findByTestId("file-name");

const RECORDERS = [
  ["voice note", "Record and Transcribe", "Recording…", "save_recording", VOICE_NOTE],
  ["system-audio capture", "Record system audio", "Recording system audio…", "stop_system_audio_recording", SYSTEM_AUDIO],
] as const;

async function startRecording(button: string, strip: string) {
  render(<MainWindowView />);
  fireEvent.click(await screen.findByRole("button", { name: button }));
  expect(await screen.findByText(strip)).toBeInTheDocument();
}

describe("a recording in progress", () => {
  it.each(RECORDERS)("a %s is not replaced by the menu's Open, which opens no dialog meanwhile", async (_, button, strip, saveCommand, path) => {
    onCommand("plugin:dialog|open", () => "/media/other.mp3");
    await startRecording(button, strip);
    await act(async () => hostEmit("menu", "open"));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(callsOf("plugin:dialog|open")).toEqual([]);
    expect(screen.getByText(strip)).toBeInTheDocument();
    expect(microphone.tracks.every((track) => track.stop.mock.calls.length === 0)).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Stop & transcribe" }));
    expect(await shownFile()).toHaveTextContent(path.split("/").pop()!);
    expect(callsOf(saveCommand)).toHaveLength(1);
    expect(callsOf("cancel_system_audio_recording")).toEqual([]);
  });

  it.each(RECORDERS)("a %s is stopped and saved when the user leaves the Workspace, and opens on return", async (_, button, strip, saveCommand, path) => {
    await startRecording(button, strip);
    press("3");
    await waitFor(() => expect(callsOf(saveCommand)).toHaveLength(1));
    expect(callsOf("cancel_system_audio_recording")).toEqual([]);
    expect(microphone.tracks.every((track) => track.stop.mock.calls.length === 1)).toBe(true);
    if (saveCommand === "save_recording") expect(callsOf(saveCommand)[0]!.args).toEqual({ bytes: [1, 2, 3], ext: "webm" });

    press("1");
    expect(await shownFile()).toHaveTextContent(path.split("/").pop()!);
  });

  it("Cancel still discards it: nothing is saved and nothing opens later", async () => {
    await startRecording("Record and Transcribe", "Recording…");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    press("2");
    press("1");
    expect(await screen.findByTestId("dropzone")).toBeInTheDocument();
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(callsOf("save_recording")).toEqual([]);
    expect(screen.queryByTestId("file-ready-panel")).toBeNull();
  });
});

describe("a recording being saved", () => {
  it.each(RECORDERS)("a %s saved while another start screen shows opens there at once", async (_, button, strip, saveCommand, path) => {
    let finish!: () => void;
    onCommand(saveCommand, () => new Promise((resolve) => (finish = () => resolve(path))));
    await startRecording(button, strip);
    fireEvent.click(screen.getByRole("button", { name: "Stop & transcribe" }));
    await waitFor(() => expect(callsOf(saveCommand)).toHaveLength(1));
    press("3");
    press("1");
    await screen.findByTestId("dropzone");
    await act(async () => finish());
    expect(await shownFile()).toHaveTextContent(path.split("/").pop()!);
  });

  it("a save that fails after the user left says so", async () => {
    let fail!: () => void;
    onCommand("save_recording", () => new Promise((_, reject) => (fail = () => reject("disk full"))));
    await startRecording("Record and Transcribe", "Recording…");
    press("2");
    await waitFor(() => expect(callsOf("save_recording")).toHaveLength(1));
    await act(async () => fail());
    expect(showToast).toHaveBeenCalledWith("error", "Couldn't finish recording: disk full");
  });
});
