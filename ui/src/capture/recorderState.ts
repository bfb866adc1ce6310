// What a recorder shows the capture bar: its status and, while it records, the time since it began,
// moved on by a timer every 200 ms.

export type RecorderStatus = "idle" | "recording" | "saving";

export interface RecorderSnapshot {
  status: RecorderStatus;
  elapsedMs: number;
}

const TICK_MS = 200;

export class RecorderState {
  private snapshot: RecorderSnapshot = { status: "idle", elapsedMs: 0 };
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly onChange: (snapshot: RecorderSnapshot) => void,
    private readonly now: () => number,
  ) {}

  get current(): RecorderSnapshot {
    return this.snapshot;
  }

  /** Status "recording" from now on, its elapsed time counted from now. */
  startRecording(): void {
    const startedAt = this.now();
    this.stopTicking();
    this.timer = setInterval(() => this.update({ elapsedMs: this.now() - startedAt }), TICK_MS);
    this.update({ status: "recording", elapsedMs: 0 });
  }

  stopTicking(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  update(change: Partial<RecorderSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    this.onChange(this.snapshot);
  }
}
