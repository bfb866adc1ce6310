import { AudioLines, Mic, Square } from "lucide-react";
import { useEffect, useEffectEvent, useState } from "react";
import { Button } from "../components/Button";
import { showToast } from "../components/Toaster";
import { Tooltip } from "../components/Tooltip";
import { useLocale } from "../i18n";
import type { IngestResult } from "../lib/core";
import { errorText } from "../lib/errors";
import { formatElapsed } from "./elapsed";
import { NoMicrophoneError, microphoneAvailable } from "./micRecorder";
import { finishRecording, openSavedRecording, type RecordingSource, type SavedRecording } from "./savedRecordings";
import { UrlBar } from "./UrlBar";
import { useMicRecorder, useSystemAudioCapture } from "./useRecorders";

export interface CaptureBarProps {
  onIngested: (result: IngestResult) => void;
  onRecorded: (path: string, sourceType: RecordingSource) => void;
  /** A link import is in flight; kept by the Workspace, so it outlives this bar. */
  importing: boolean;
  onImportingChange: (importing: boolean) => void;
  /** Whether a recording is starting or running here; false again when this bar goes away. */
  onRecordingChange?: (recording: boolean) => void;
}

function RecordingStrip({
  tone,
  label,
  elapsedMs,
  cancelLabel,
  stopLabel,
  onCancel,
  onStop,
}: {
  tone: "danger" | "accent";
  label: string;
  elapsedMs: number;
  cancelLabel: string;
  stopLabel: string;
  onCancel: () => void;
  onStop: () => void;
}) {
  const color = tone === "danger" ? "text-danger border-danger/40 bg-danger/10" : "text-accent border-accent-border bg-accent-soft";
  const dot = tone === "danger" ? "bg-danger" : "bg-accent";
  return (
    <div data-testid="recording-strip" className={`flex items-center gap-3 rounded-md border px-3 py-2 ${color}`}>
      <span className={`h-2 w-2 animate-pulse rounded-full ${dot}`} aria-hidden />
      <span className="text-[13px]">{label}</span>
      <span className="font-mono text-[13px]" data-testid="recording-elapsed">
        {formatElapsed(elapsedMs)}
      </span>
      <span className="flex-1" />
      <Button size="sm" variant="ghost" onClick={onCancel}>
        {cancelLabel}
      </Button>
      <Button size="sm" variant="primary" onClick={onStop}>
        <Square size={10} fill="currentColor" aria-hidden />
        {stopLabel}
      </Button>
    </div>
  );
}

function SavingBox({ label }: { label: string }) {
  return (
    <div data-testid="recording-saving" className="rounded-md border border-border-subtle bg-surface px-3 py-2 text-[13px] text-text-secondary">
      {label}
    </div>
  );
}

/** Opens a finished recording as soon as there is one, while this bar is shown. */
function useRecordingDelivery(onRecorded: CaptureBarProps["onRecorded"]) {
  const open = useEffectEvent((recording: SavedRecording) => onRecorded(recording.path, recording.sourceType));
  useEffect(() => openSavedRecording(open), []);
}

/** Tells the caller whether a recording starts or runs, so nothing else replaces the screen meanwhile. */
function useRecordingReport(recording: boolean, report: CaptureBarProps["onRecordingChange"]) {
  const tell = useEffectEvent((now: boolean) => report?.(now));
  useEffect(() => tell(recording), [recording]);
  useEffect(() => () => tell(false), []);
}

export function CaptureBar({ onIngested, onRecorded, importing, onImportingChange, onRecordingChange }: CaptureBarProps) {
  const { t } = useLocale();
  const mic = useMicRecorder();
  const system = useSystemAudioCapture();
  useRecordingDelivery(onRecorded);
  // One intake at a time: a link import that finished would replace the capture screen and with it
  // a recording just begun.
  const [starting, setStarting] = useState<RecordingSource | null>(null);
  const captureBlocked = importing || starting !== null;
  useRecordingReport(
    starting !== null || mic.snapshot.status === "recording" || system.snapshot.status === "recording",
    onRecordingChange,
  );

  const startWith = async (source: RecordingSource, start: () => Promise<void> | undefined) => {
    setStarting(source);
    try {
      await start();
    } finally {
      setStarting(null);
    }
  };
  const startMic = async () => {
    try {
      await startWith("microphone", () => mic.recorder.current?.start());
    } catch (error) {
      const message = error instanceof NoMicrophoneError ? t("mic.noMicrophone") : errorText(t, error);
      showToast("error", t("mic.startFailed", { message }));
    }
  };
  const stopMic = () => finishRecording("microphone", mic.recorder.current?.stop());
  const startSystem = async () => {
    try {
      await startWith("system", () => system.recorder.current?.start());
    } catch (error) {
      showToast("error", t("systemAudio.startFailed", { message: errorText(t, error) }));
    }
  };
  const stopSystem = () => finishRecording("system", system.recorder.current?.stop());
  const cancelSystem = () => {
    system.recorder.current?.cancel().catch(() => undefined);
  };

  if (mic.snapshot.status === "recording") {
    return (
      <RecordingStrip
        tone="danger"
        label={t("mic.recording")}
        elapsedMs={mic.snapshot.elapsedMs}
        cancelLabel={t("mic.cancel")}
        stopLabel={t("mic.stop")}
        onCancel={() => mic.recorder.current?.cancel()}
        onStop={() => void stopMic()}
      />
    );
  }
  if (mic.snapshot.status === "saving") return <SavingBox label={t("mic.saving")} />;
  if (system.snapshot.status === "recording") {
    return (
      <RecordingStrip
        tone="accent"
        label={t("systemAudio.recording")}
        elapsedMs={system.snapshot.elapsedMs}
        cancelLabel={t("systemAudio.cancel")}
        stopLabel={t("systemAudio.stop")}
        onCancel={cancelSystem}
        onStop={() => void stopSystem()}
      />
    );
  }
  if (system.snapshot.status === "saving") return <SavingBox label={t("systemAudio.saving")} />;

  return (
    <div data-testid="capture-bar" className="flex items-center gap-2">
      <UrlBar onIngested={onIngested} busy={importing} onBusyChange={onImportingChange} disabled={starting !== null} />
      {microphoneAvailable() ? (
        <Tooltip content={t("mic.tooltip")}>
          <Button
            variant="secondary"
            className="w-[2rem] px-0"
            aria-label={t("mic.tooltip")}
            disabled={captureBlocked}
            onClick={() => void startMic()}
          >
            <Mic size={14} aria-hidden />
          </Button>
        </Tooltip>
      ) : null}
      <Tooltip content={t("systemAudio.tooltip")}>
        <Button
          variant="secondary"
          className="w-[2rem] px-0"
          aria-label={t("systemAudio.tooltip")}
          disabled={captureBlocked}
          onClick={() => void startSystem()}
        >
          <AudioLines size={14} aria-hidden />
        </Button>
      </Tooltip>
    </div>
  );
}
