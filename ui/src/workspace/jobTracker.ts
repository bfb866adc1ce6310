// Starts one transcription in the core and follows it by the core's events, matched by job id.
import { useEffect, useRef, useState } from "react";
import { callCore, listenCore, type GpuMode, type Segment, type Sensitivity, type SourceType } from "../lib/core";
import type { UnlistenFn } from "../lib/bridge";
import { makeJobId } from "../lib/jobId";

export type JobStatus =
  | { kind: "idle" }
  | { kind: "running"; jobId: string; percent: number; startedAt: number }
  | { kind: "done"; segments: Segment[]; detectedLanguage: string }
  | { kind: "error"; message: string };

export interface JobRequest {
  path: string;
  model: string;
  language: string;
  initialPrompt?: string | null;
  sensitivity?: Sensitivity;
  sourceType?: SourceType;
  sourceUrl?: string | null;
  gpuMode?: GpuMode;
  autoDetectSpeakers?: boolean;
  expectedSpeakers?: number | null;
}

function trimmedOrNull(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? null : trimmed;
}

export class TranscriptionJobTracker {
  private currentJobId: string | null = null;
  private state: JobStatus = { kind: "idle" };
  private readonly unlisteners: Promise<UnlistenFn>[] = [];
  private disposed = false;

  constructor(
    private readonly onChange: (status: JobStatus) => void,
    private readonly now: () => number = Date.now,
  ) {
    this.unlisteners.push(
      listenCore("transcription:progress", ({ payload }) => {
        if (!this.isCurrent(payload.jobId) || this.state.kind !== "running") return;
        this.set({ ...this.state, percent: payload.percent });
      }),
      listenCore("transcription:done", ({ payload }) => {
        if (!this.isCurrent(payload.jobId)) return;
        this.currentJobId = null;
        this.set({ kind: "done", segments: payload.segments, detectedLanguage: payload.detectedLanguage });
      }),
      listenCore("transcription:error", ({ payload }) => {
        if (!this.isCurrent(payload.jobId)) return;
        this.currentJobId = null;
        this.set({ kind: "error", message: payload.message });
      }),
    );
  }

  get status(): JobStatus {
    return this.state;
  }

  /** Starts a run and returns its job id at once; the outcome arrives only through the events. */
  start(request: JobRequest): string {
    const jobId = makeJobId("job", this.now());
    // Set before the call, so progress that arrives before the call answers is matched.
    this.currentJobId = jobId;
    this.set({ kind: "running", jobId, percent: 0, startedAt: this.now() });
    callCore("start_transcription", {
      jobId,
      path: request.path,
      model: request.model,
      language: request.language,
      initialPrompt: trimmedOrNull(request.initialPrompt),
      sensitivity: request.sensitivity ?? "medium",
      sourceType: request.sourceType ?? "file",
      sourceUrl: request.sourceUrl ?? null,
      gpuMode: request.gpuMode ?? "metal",
      autoDetectSpeakers: request.autoDetectSpeakers ?? false,
      expectedSpeakers: request.expectedSpeakers ?? null,
    }).catch(() => {
      // The core reports every failure of the run as transcription:error too.
    });
    return jobId;
  }

  cancel(): void {
    if (this.state.kind !== "running") return;
    callCore("cancel_transcription", { jobId: this.state.jobId }).catch(() => {
      // The run ends by its own events either way.
    });
  }

  reset(): void {
    this.currentJobId = null;
    this.set({ kind: "idle" });
  }

  dispose(): void {
    this.disposed = true;
    for (const pending of this.unlisteners) void pending.then((unlisten) => unlisten());
  }

  private isCurrent(jobId: string): boolean {
    return !this.disposed && this.currentJobId !== null && jobId === this.currentJobId;
  }

  private set(status: JobStatus): void {
    this.state = status;
    if (!this.disposed) this.onChange(status);
  }
}

export interface TrackerHandle {
  start: (request: JobRequest) => string;
  cancel: () => void;
  reset: () => void;
}

/** A tracker for the life of the calling view (made anew when React mounts it again), and its status. */
export type DoneStatus = Extract<JobStatus, { kind: "done" }>;

/** `onDone` runs once for each done report, from the event itself. */
export function useTranscriptionJobTracker(onDone?: (done: DoneStatus) => void): {
  tracker: TrackerHandle;
  status: JobStatus;
} {
  const [status, setStatus] = useState<JobStatus>({ kind: "idle" });
  const current = useRef<TranscriptionJobTracker | null>(null);
  const latestOnDone = useRef(onDone);
  useEffect(() => {
    latestOnDone.current = onDone;
  });
  useEffect(() => {
    const tracker = new TranscriptionJobTracker((next) => {
      setStatus(next);
      if (next.kind === "done") latestOnDone.current?.(next);
    });
    current.current = tracker;
    return () => {
      tracker.dispose();
      if (current.current === tracker) current.current = null;
    };
  }, []);
  // Stable for the view's life; each call goes to the tracker of the current mount.
  const [tracker] = useState<TrackerHandle>(() => ({
    start: (request) => {
      if (!current.current) throw new Error("the job tracker is not ready");
      return current.current.start(request);
    },
    cancel: () => current.current?.cancel(),
    reset: () => current.current?.reset(),
  }));
  return { tracker, status };
}
