// The main road: media comes in (drop, dialog, link, recording, menu), waits in the file-ready
// panel, is transcribed with progress, and the transcript is shown.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { CaptureBar } from "../capture/CaptureBar";
import { Button } from "../components/Button";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import type { Segment, SourceType, Speaker, TranscriptDetail, TranscriptSummary } from "../lib/core";
import { errorMessage, errorText } from "../lib/errors";
import { isMurmzBundle } from "../lib/media";
import { useCoreEvent } from "../lib/useCoreEvent";
import { useNow } from "../lib/useNow";
import { showViewLoadFailure, TranscriptEditor } from "../lazyViews";
import { getTranscript, importMurmz } from "../library/transcriptCommands";
import { useTranscriptListStore } from "../library/TranscriptListStore";
import type { RailMode } from "../main-window/shellActions";
import { languageName } from "../models/catalog";
import { useSettingsStore } from "../settings/SettingsStore";
import { Dropzone } from "../workspace/Dropzone";
import { FileReadyPanel, type TranscribeRequest } from "../workspace/FileReadyPanel";
import { useTranscriptionJobTracker, type DoneStatus } from "../workspace/jobTracker";
import { chooseMediaFile } from "../workspace/mediaDialog";
import { RecentList } from "../workspace/RecentList";
import { formatRecentTime } from "../workspace/recentTime";
import { TranscribingPanel } from "../workspace/TranscribingPanel";

export interface WorkspaceProps {
  openHistoryId: string | null;
  onConsumedHistoryId: () => void;
  externalFilePath: string | null;
  onConsumedExternalFile: () => void;
  resetToken: number;
  onRailModeChange: (mode: RailMode) => void;
  /** Whether a recording starts or runs on the capture screen: nothing from outside may replace it then. */
  onRecordingChange?: (recording: boolean) => void;
}

export interface WorkspaceTranscript {
  id: string;
  path: string;
  name: string;
  segments: Segment[];
  speakers: Speaker[];
  sourceType: SourceType;
}

interface IntakeSource {
  type: SourceType;
  url: string | null;
}

interface RunOptions {
  model: string;
  language: string;
}

export function fromDetail(detail: TranscriptDetail): WorkspaceTranscript {
  return {
    id: detail.id,
    path: detail.filePath,
    name: detail.fileName,
    segments: detail.segments,
    speakers: detail.speakers ?? [],
    sourceType: detail.sourceType,
  };
}

/** The rail's mode for the transcript on show. */
export function railModeOf(transcript: WorkspaceTranscript | null): RailMode {
  if (!transcript || transcript.segments.length === 0) return "dropzone";
  return transcript.sourceType === "microphone" ? "notes" : "transcript";
}

/** The newest stored transcript of exactly this media path, if any. */
export function storedTranscriptOf(items: readonly TranscriptSummary[], path: string): TranscriptSummary | undefined {
  return items.find((item) => item.filePath === path);
}

async function logged<T>(what: string, work: () => Promise<T>): Promise<T | undefined> {
  try {
    return await work();
  } catch (error) {
    console.error(`[workspace] ${what}`, error);
    return undefined;
  }
}

export function Workspace({
  openHistoryId,
  onConsumedHistoryId,
  externalFilePath,
  onConsumedExternalFile,
  resetToken,
  onRailModeChange,
  onRecordingChange,
}: WorkspaceProps) {
  const { t } = useLocale();
  const { settings } = useSettingsStore();
  const [transcript, setTranscript] = useState<WorkspaceTranscript | null>(null);
  const list = useTranscriptListStore({ holdReloads: transcript !== null && transcript.segments.length > 0 });
  const onRunDone = useRef((_done: DoneStatus) => {});
  const { tracker, status } = useTranscriptionJobTracker((done) => onRunDone.current(done));
  const [readyPath, setReadyPath] = useState<string | null>(null);
  const [intake, setIntake] = useState<IntakeSource>({ type: "file", url: null });
  const [runOptions, setRunOptions] = useState<RunOptions | null>(null);
  const [importing, setImporting] = useState(false);
  const [recording, setRecording] = useState(false);
  const recordingChanged = useCallback(
    (now: boolean) => {
      setRecording(now);
      onRecordingChange?.(now);
    },
    [onRecordingChange],
  );
  const mounted = useRef(true);
  // The latest values for callbacks that run later (commands answering, events arriving).
  const items = useRef(list.items);
  const shownId = useRef<string | null>(null);
  const runLanguage = useRef<string | null>(null);
  useEffect(() => {
    items.current = list.items;
    shownId.current = transcript?.id ?? null;
    runLanguage.current = runOptions?.language ?? null;
  });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const show = useCallback(
    (next: WorkspaceTranscript) => {
      setReadyPath(null);
      setTranscript(next);
      tracker.reset();
    },
    [tracker],
  );

  const openTranscript = useCallback(
    async (id: string): Promise<boolean> => {
      const detail = await logged("get_transcript", () => getTranscript(id));
      if (!detail || !mounted.current) return false;
      show(fromDetail(detail));
      return true;
    },
    [show],
  );

  const openPath = useCallback(
    async (path: string, sourceType: SourceType = "file", sourceUrl: string | null = null) => {
      if (isMurmzBundle(path)) {
        try {
          const id = await importMurmz(path);
          const detail = await getTranscript(id);
          if (mounted.current) show(fromDetail(detail));
        } catch (error) {
          showToast("error", errorMessage(error));
        }
        return;
      }
      const stored = storedTranscriptOf(items.current, path);
      if (stored) {
        await openTranscript(stored.id);
        return;
      }
      setReadyPath(path);
      setIntake({ type: sourceType, url: sourceUrl });
      setTranscript(null);
      tracker.reset();
    },
    [openTranscript, show, tracker],
  );

  const resetWorkspace = useCallback(() => {
    setReadyPath(null);
    setTranscript(null);
    setRunOptions(null);
    tracker.reset();
  }, [tracker]);

  // A change of the token while mounted brings back the capture screen; mounting does not.
  const [seenToken, setSeenToken] = useState(resetToken);
  if (seenToken !== resetToken) {
    setSeenToken(resetToken);
    setReadyPath(null);
    setTranscript(null);
    setRunOptions(null);
  }
  const trackerToken = useRef(resetToken);
  useEffect(() => {
    if (trackerToken.current === resetToken) return;
    trackerToken.current = resetToken;
    tracker.reset();
  }, [resetToken, tracker]);

  useEffect(() => {
    if (externalFilePath === null) return;
    onConsumedExternalFile();
    // The shell opens no dialog while a recording runs; a file chosen in one opened before the
    // recording began does not replace it either.
    if (recording) {
      console.warn("[workspace] not opening a file chosen while recording:", externalFilePath);
      return;
    }
    // The shell hands the menu's file over as a prop: opening it is an action, not derived state.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void openPath(externalFilePath);
  }, [externalFilePath, onConsumedExternalFile, openPath, recording]);

  useEffect(() => {
    if (openHistoryId === null) return;
    let current = true;
    void (async () => {
      const detail = await logged("get_transcript", () => getTranscript(openHistoryId));
      if (!detail || !current || !mounted.current) return;
      show(fromDetail(detail));
      onConsumedHistoryId();
    })();
    return () => {
      current = false;
    };
  }, [openHistoryId, onConsumedHistoryId, show]);

  const now = useNow(30_000);
  const mode = railModeOf(transcript);
  useEffect(() => onRailModeChange(mode), [mode, onRailModeChange]);

  useCoreEvent("transcription:gpuFallback", () => {
    showToast("warning", t("transcript.gpuFallback"), 5000);
  });

  // The run's end: its segments at once, then the stored transcript with detected speakers.
  useEffect(() => {
    onRunDone.current = ({ segments, detectedLanguage }) => {
      setTranscript((shown) => (shown && shown.segments !== segments ? { ...shown, segments } : shown));
      if (runLanguage.current === "auto" && detectedLanguage !== "") {
        showToast("success", t("transcript.detectedLanguage", { language: languageName(detectedLanguage) }), 3500);
      }
      const id = shownId.current;
      if (id === null) return;
      void logged("get_transcript", () => getTranscript(id)).then((detail) => {
        if (!detail || !mounted.current) return;
        setTranscript((shown) =>
          shown && shown.id === id ? { ...shown, segments: detail.segments, speakers: detail.speakers ?? [] } : shown,
        );
      });
    };
  });

  const startRun = (request: TranscribeRequest) => {
    setRunOptions({ model: request.model, language: request.language });
    const jobId = tracker.start({
      path: request.meta.path,
      model: request.model,
      language: request.language,
      initialPrompt: request.initialPrompt,
      sensitivity: request.sensitivity,
      sourceType: intake.type,
      sourceUrl: intake.url,
      gpuMode: settings.defaultGpuMode,
      autoDetectSpeakers: request.autoDetectSpeakers,
      expectedSpeakers: request.expectedSpeakers,
    });
    setTranscript({
      id: jobId,
      path: request.meta.path,
      name: request.meta.name,
      segments: [],
      speakers: [],
      sourceType: intake.type,
    });
  };

  // An editor's answers arrive late: each changes the transcript it was asked for, and only while
  // that one is on show. The same functions serve while that transcript stays, so that the editor
  // draws again only for its own changes.
  const shownTranscriptId = transcript?.id ?? null;
  const editorChanges = useMemo(() => {
    const change = (part: Partial<WorkspaceTranscript>) =>
      setTranscript((now) => (now && now.id === shownTranscriptId ? { ...now, ...part } : now));
    return {
      segments: (segments: Segment[]) => change({ segments }),
      speakers: (speakers: Speaker[]) => change({ speakers }),
      rename: (name: string) => change({ name }),
    };
  }, [shownTranscriptId]);

  // An editor that cannot load gives way to the capture screen; the next transcript opened fetches it anew.
  const editorLoadFailed = () => {
    resetWorkspace();
    showViewLoadFailure();
  };

  const pickDifferent = async () => {
    try {
      const path = await chooseMediaFile();
      if (path) void openPath(path);
    } catch (error) {
      console.error("[dialog]", error);
      showToast("error", errorText(t, error));
    }
  };

  let screen;
  if (status.kind === "running" && transcript && runOptions) {
    screen = (
      <Centered>
        <TranscribingPanel
          fileName={transcript.name}
          model={runOptions.model}
          language={runOptions.language}
          percent={status.percent}
          startedAt={status.startedAt}
          onCancel={() => tracker.cancel()}
        />
      </Centered>
    );
  } else if (status.kind === "error") {
    screen = (
      <Centered>
        <div data-testid="run-error" className="flex max-w-[480px] flex-col items-center gap-3 text-center">
          <p className="text-[13px] text-danger">{status.message}</p>
          <Button variant="ghost" size="sm" onClick={resetWorkspace}>
            Back
          </Button>
        </div>
      </Centered>
    );
  } else if (transcript && transcript.segments.length > 0) {
    screen = (
      // One editor per transcript: nothing of one (drafts, assign mode) carries into the next.
      <TranscriptEditor
        key={transcript.id}
        transcriptId={transcript.id}
        fileName={transcript.name}
        filePath={transcript.path}
        segments={transcript.segments}
        speakers={transcript.speakers}
        sourceType={transcript.sourceType}
        onSegmentsChange={editorChanges.segments}
        onSpeakersChange={editorChanges.speakers}
        onRename={editorChanges.rename}
        onLoadFailed={editorLoadFailed}
      />
    );
  } else if (readyPath !== null) {
    screen = (
      <Centered>
        <FileReadyPanel
          path={readyPath}
          sourceType={intake.type}
          onCancel={resetWorkspace}
          onPickDifferent={() => void pickDifferent()}
          onTranscribe={startRun}
        />
      </Centered>
    );
  } else {
    screen = (
      <div className="flex min-h-0 flex-1 flex-col gap-4 p-6">
        <CaptureBar
          onIngested={(result) => void openPath(result.localPath, result.sourceType, result.sourceUrl)}
          onRecorded={(path, sourceType) => void openPath(path, sourceType, null)}
          importing={importing}
          onImportingChange={setImporting}
          onRecordingChange={recordingChanged}
        />
        <Dropzone onFile={(path) => void openPath(path)} disabled={recording} />
        <RecentList
          items={list.items.slice(0, 5).map((item) => ({
            id: item.id,
            name: item.fileName,
            relativeTime: formatRecentTime(item.createdAt, now),
            isMic: item.sourceType === "microphone",
          }))}
          onOpen={(id) => void openTranscript(id)}
          disabled={recording}
        />
      </div>
    );
  }

  return (
    <section data-view="workspace" className="flex min-h-0 flex-1 flex-col">
      {screen}
    </section>
  );
}

function Centered({ children }: { children: ReactNode }) {
  return <div className="flex min-h-0 flex-1 items-center justify-center overflow-auto p-6">{children}</div>;
}
