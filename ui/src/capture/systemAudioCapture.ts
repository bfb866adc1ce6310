// The core's capture of the computer's output audio, as the page starts, stops and cancels it.
// idle → recording → saving → idle; recording or saving → idle on cancel.
import { callCore } from "../lib/core";
import { RecorderState, type RecorderSnapshot } from "./recorderState";

export interface SystemAudioCommands {
  start: () => Promise<unknown>;
  stop: () => Promise<string>;
  cancel: () => Promise<unknown>;
  now: () => number;
}

export const coreSystemAudioCommands: SystemAudioCommands = {
  start: () => callCore("start_system_audio_recording"),
  stop: () => callCore("stop_system_audio_recording"),
  cancel: () => callCore("cancel_system_audio_recording"),
  now: Date.now,
};

export class SystemAudioCapture {
  private readonly shown: RecorderState;
  private starting = false;
  private left = false;

  constructor(
    onChange: (snapshot: RecorderSnapshot) => void,
    private readonly commands: SystemAudioCommands = coreSystemAudioCommands,
  ) {
    this.shown = new RecorderState(onChange, commands.now);
  }

  get state(): RecorderSnapshot {
    return this.shown.current;
  }

  async start(): Promise<void> {
    if (this.state.status !== "idle" || this.starting) return;
    this.starting = true;
    try {
      await this.commands.start();
    } finally {
      this.starting = false;
    }
    if (this.left) {
      // The page left while the core was starting: the core's session would block every later start.
      this.commands.cancel().catch(() => undefined);
      return;
    }
    this.shown.startRecording();
  }

  /** The saved WAV's path, or null when no capture was recording. */
  async stop(): Promise<string | null> {
    if (this.state.status !== "recording") return null;
    this.shown.update({ status: "saving" });
    this.shown.stopTicking();
    try {
      return await this.commands.stop();
    } finally {
      this.shown.update({ status: "idle", elapsedMs: 0 });
    }
  }

  async cancel(): Promise<void> {
    if (this.state.status === "idle") return;
    this.shown.stopTicking();
    try {
      await this.commands.cancel();
    } finally {
      this.shown.update({ status: "idle", elapsedMs: 0 });
    }
  }

  /**
   * What leaving the page does: a running capture is stopped and saved as by `stop`, whose path it
   * returns. A start still under way is cancelled once the core answers it.
   */
  leave(): Promise<string | null> {
    this.left = true;
    if (this.state.status === "recording") return this.stop();
    this.shown.stopTicking();
    return Promise.resolve(null);
  }
}
