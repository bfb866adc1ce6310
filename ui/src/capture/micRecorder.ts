// A voice note recorded in the page: the microphone through the web view's media recorder, the
// finished file handed to the core to save. idle → recording → saving → idle; recording → idle
// on cancel.
import { callCore } from "../lib/core";
import { errorMessage, isMicrophonePermissionError } from "../lib/errors";
import { RecorderState, type RecorderSnapshot } from "./recorderState";

export type { RecorderSnapshot, RecorderStatus } from "./recorderState";

/** The microphone could not be found: the user needs a different text than the web view's. */
export class NoMicrophoneError extends Error {
  constructor(detail: string) {
    super(detail);
    this.name = "NoMicrophoneError";
  }
}

export const MIC_PERMISSION_DENIED = "Microphone permission denied";

/** What the recorder needs of the web view and the core; tests hand in stand-ins. */
export interface MicEnvironment {
  getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  isTypeSupported: (type: string) => boolean;
  createRecorder: (stream: MediaStream, mimeType: string) => MediaRecorder;
  saveRecording: (bytes: number[], ext: string) => Promise<string>;
  now: () => number;
}

export function browserMicEnvironment(): MicEnvironment {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    isTypeSupported: (type) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(type),
    createRecorder: (stream, mimeType) => new MediaRecorder(stream, { mimeType }),
    saveRecording: (bytes, ext) => callCore("save_recording", { bytes, ext }),
    now: Date.now,
  };
}

export function microphoneAvailable(): boolean {
  return typeof navigator !== "undefined" && typeof navigator.mediaDevices?.getUserMedia === "function";
}

const MISSING_DEVICE_ERRORS = new Set(["NotFoundError", "OverconstrainedError", "DevicesNotFoundError"]);

/** The error `start` fails with when no microphone stream can be had. */
export function microphoneStartError(error: unknown): Error {
  const name = (error as { name?: unknown } | null)?.name;
  if (typeof name === "string" && MISSING_DEVICE_ERRORS.has(name)) return new NoMicrophoneError(errorMessage(error));
  const message = errorMessage(error);
  if (isMicrophonePermissionError(error) || message.trim() === "") return new Error(MIC_PERMISSION_DENIED);
  return new Error(message);
}

export function recordingContainer(isTypeSupported: (type: string) => boolean): string {
  if (isTypeSupported("audio/webm;codecs=opus")) return "audio/webm;codecs=opus";
  if (isTypeSupported("audio/webm")) return "audio/webm";
  return "audio/mp4";
}

export function recordingExtension(mimeType: string): string {
  return mimeType.includes("mp4") ? "m4a" : "webm";
}

function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("could not read the recording"));
    reader.readAsArrayBuffer(blob);
  });
}

const SLICE_MS = 1000;

/** Stops every track of the stream, however often it is called: the microphone is released once. */
function streamReleaser(stream: MediaStream): () => void {
  let released = false;
  return () => {
    if (released) return;
    released = true;
    for (const track of stream.getTracks()) track.stop();
  };
}

export class MicRecorder {
  private readonly shown: RecorderState;
  private recorder: MediaRecorder | null = null;
  private chunks: Blob[] = [];
  private stopped: Promise<void> | null = null;
  private releaseStream: (() => void) | null = null;
  // A start waiting for the microphone; a second start meanwhile is ignored.
  private starting = false;
  // Counts cancels and leaving: a start whose stream arrives after one of them gives the stream back.
  private session = 0;

  constructor(
    onChange: (snapshot: RecorderSnapshot) => void,
    private readonly env: MicEnvironment = browserMicEnvironment(),
  ) {
    this.shown = new RecorderState(onChange, env.now);
  }

  get state(): RecorderSnapshot {
    return this.shown.current;
  }

  async start(): Promise<void> {
    if (this.state.status !== "idle" || this.recorder || this.starting) return;
    this.starting = true;
    const session = this.session;
    try {
      const stream = await this.openMicrophone();
      const release = streamReleaser(stream);
      if (session !== this.session) {
        release();
        return;
      }
      try {
        this.record(stream, release);
      } catch (error) {
        release();
        throw error;
      }
    } finally {
      this.starting = false;
    }
  }

  /** Saves the recording; the saved file's path, or null when nothing was recording. */
  async stop(): Promise<string | null> {
    const recorder = this.recorder;
    if (this.state.status !== "recording" || !recorder) return null;
    this.shown.update({ status: "saving" });
    this.shown.stopTicking();
    const chunks = this.chunks;
    const stopped = this.stopped;
    if (recorder.state !== "inactive") recorder.stop();
    await stopped;
    const type = recorder.mimeType || "audio/webm";
    const blob = new Blob(chunks, { type });
    try {
      const bytes = Array.from(await blobBytes(blob));
      const path = await this.env.saveRecording(bytes, recordingExtension(type));
      return path;
    } finally {
      this.drop();
      this.shown.update({ status: "idle", elapsedMs: 0 });
    }
  }

  /** Drops the recording: nothing is saved and the microphone is released. */
  cancel(): void {
    this.release();
    this.shown.update({ status: "idle", elapsedMs: 0 });
  }

  /**
   * What leaving the page does: a recording is stopped and saved as by `stop`, whose path it
   * returns; a start still waiting for the microphone gives it back. A save under way goes on.
   */
  leave(): Promise<string | null> {
    if (this.state.status === "recording") return this.stop();
    if (this.state.status === "idle") this.release();
    return Promise.resolve(null);
  }

  private async openMicrophone(): Promise<MediaStream> {
    try {
      return await this.env.getUserMedia({
        audio: { channelCount: 1, sampleRate: 48000, echoCancellation: false, noiseSuppression: false },
      });
    } catch (error) {
      throw microphoneStartError(error);
    }
  }

  private record(stream: MediaStream, release: () => void): void {
    const recorder = this.env.createRecorder(stream, recordingContainer(this.env.isTypeSupported));
    const chunks: Blob[] = [];
    recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0) chunks.push(event.data);
    };
    const stopped = new Promise<void>((resolve) => {
      recorder.onstop = () => {
        release();
        resolve();
      };
    });
    recorder.start(SLICE_MS);
    this.recorder = recorder;
    this.chunks = chunks;
    this.stopped = stopped;
    this.releaseStream = release;
    this.shown.startRecording();
  }

  private release(): void {
    this.session++;
    if (this.recorder && this.recorder.state !== "inactive") this.recorder.stop();
    this.releaseStream?.();
    this.shown.stopTicking();
    this.drop();
  }

  private drop(): void {
    this.recorder = null;
    this.chunks = [];
    this.stopped = null;
    this.releaseStream = null;
  }
}
