// The core's capture of the computer's output audio, as the page starts, stops and cancels it.
// idle → recording → saving → idle; recording or saving → idle on cancel.
import { callCore } from "../lib/core";
import type { RecorderSnapshot } from "./micRecorder";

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

const TICK_MS = 200;

export class SystemAudioCapture {
  private snapshot: RecorderSnapshot = { status: "idle", elapsedMs: 0 };
  private startedAt = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private starting = false;

  constructor(
    private readonly onChange: (snapshot: RecorderSnapshot) => void,
    private readonly commands: SystemAudioCommands = coreSystemAudioCommands,
  ) {}

  get state(): RecorderSnapshot {
    return this.snapshot;
  }

  async start(): Promise<void> {
    if (this.snapshot.status !== "idle" || this.starting) return;
    this.starting = true;
    try {
      await this.commands.start();
    } finally {
      this.starting = false;
    }
    this.startedAt = this.commands.now();
    this.timer = setInterval(() => this.update({ elapsedMs: this.commands.now() - this.startedAt }), TICK_MS);
    this.update({ status: "recording", elapsedMs: 0 });
  }

  /** The saved WAV's path, or null when no capture was recording. */
  async stop(): Promise<string | null> {
    if (this.snapshot.status !== "recording") return null;
    this.update({ status: "saving" });
    this.stopTimer();
    try {
      return await this.commands.stop();
    } finally {
      this.update({ status: "idle", elapsedMs: 0 });
    }
  }

  async cancel(): Promise<void> {
    if (this.snapshot.status === "idle") return;
    this.stopTimer();
    try {
      await this.commands.cancel();
    } finally {
      this.update({ status: "idle", elapsedMs: 0 });
    }
  }

  /** What leaving the page does: a running capture is cancelled, its outcome ignored. */
  dispose(): void {
    this.stopTimer();
    if (this.snapshot.status === "recording") this.commands.cancel().catch(() => undefined);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private update(change: Partial<RecorderSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    this.onChange(this.snapshot);
  }
}
