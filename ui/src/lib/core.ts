// Typed names, arguments and results of the core's commands and events, so that
// a misspelt command, argument key or payload field fails the type check.
import { invoke, listen, type EventHandler, type UnlistenFn } from "./bridge";

export type ModelId =
  | "tiny"
  | "base"
  | "small"
  | "medium"
  | "large"
  | "parakeet-tdt-0.6b-v3"
  | "parakeet-tdt-1.1b";

export type SourceType = "file" | "url" | "microphone" | "system";
export type Sensitivity = "low" | "medium" | "high";
export type GpuMode = "metal" | "cpu";

/** The core's GPU backend ("Vulkan"; null when not built) and the device of the last run that asked for the GPU. */
export interface GpuStatus {
  backend: string | null;
  lastRun: { device: string | null } | null;
}

export interface LaunchContext {
  launched_from_autostart: boolean;
}

export interface UpdateCheck {
  currentVersion: string;
  latestVersion: string;
  updateAvailable: boolean;
  downloadUrl: string | null;
  notes: string | null;
  publishedAt: string | null;
  platform: string;
  packageKind: string;
  manifestUrl: string;
}

export interface Segment {
  startMs: number;
  endMs: number;
  text: string;
  speakerId: number | null;
}

export interface Speaker {
  id: number;
  name: string;
  color: string;
}

export interface TranscriptSummary {
  id: string;
  fileName: string;
  filePath: string;
  model: string;
  language: string;
  durationMs: number;
  wordCount: number;
  createdAt: number;
  sourceType: SourceType;
  sourceUrl: string | null;
}

export interface TranscriptDetail extends TranscriptSummary {
  initialPrompt: string | null;
  segments: Segment[];
  speakers: Speaker[];
}

export interface FileMeta {
  path: string;
  name: string;
  size_bytes: number;
  modified_unix_sec: number | null;
}

export interface IngestResult {
  localPath: string;
  sourceType: "url";
  sourceUrl: string;
  displayName: string;
}

export interface ModelStatus {
  model: ModelId;
  downloaded: boolean;
  sizeBytes: number | null;
  downloading: boolean;
}

export interface TextExportArgs {
  transcriptId: string;
  dest: string;
  includeTimestamps?: boolean;
  includeHeader?: boolean;
  noteMode?: boolean;
  includeSha256?: boolean;
  description?: string;
  referenceDateTime?: string;
  locale?: string;
}

export interface FileExportArgs {
  transcriptId: string;
  dest: string;
}

export interface StartTranscriptionArgs {
  jobId: string;
  path: string;
  model: string;
  language: string;
  initialPrompt?: string | null;
  sensitivity?: Sensitivity | null;
  sourceType?: SourceType | null;
  sourceUrl?: string | null;
  gpuMode?: GpuMode | null;
  autoDetectSpeakers?: boolean | null;
  expectedSpeakers?: number | null;
  ephemeral?: boolean | null;
}

export interface NativeDictationSettingsPayload {
  defaultModel: string;
  transcriptionLanguage: string;
  defaultSensitivity: string;
  defaultGpuMode: string;
}

type NoArgs = Record<string, never>;

/** Where the dictation shortcut works: every program, or only Murmelo's windows (the X11 grab on a
 * Wayland desktop); and the desktop's own keys where it binds others than the ones asked for. */
export interface ShortcutReach {
  systemWide: boolean;
  desktopShortcut: string | null;
}

/** Every core command: its arguments and what it answers. */
export interface CoreCommands {
  get_startup_context: { args: NoArgs; result: LaunchContext };
  set_background_mode: { args: { enabled: boolean }; result: null };
  check_for_updates: { args: NoArgs; result: UpdateCheck };
  quit_app: { args: NoArgs; result: null };
  list_transcripts: { args: NoArgs; result: TranscriptSummary[] };
  search_transcripts: { args: { query: string }; result: string[] };
  get_transcript: { args: { id: string }; result: TranscriptDetail };
  delete_transcript: { args: { id: string }; result: null };
  rename_transcript: { args: { transcriptId: string; fileName: string }; result: null };
  update_segment_text: { args: { transcriptId: string; idx: number; text: string }; result: null };
  update_segment_timing: {
    args: { transcriptId: string; idx: number; startMs: number; endMs: number };
    result: null;
  };
  shift_transcript_timestamps: { args: { transcriptId: string; offsetMs: number }; result: null };
  delete_segment: { args: { transcriptId: string; startMs: number }; result: null };
  create_speaker: { args: { transcriptId: string; name: string }; result: Speaker };
  rename_speaker: { args: { transcriptId: string; speakerId: number; name: string }; result: null };
  delete_speaker: { args: { transcriptId: string; speakerId: number }; result: null };
  assign_segment_speaker: {
    args: { transcriptId: string; idx: number; speakerId: number | null };
    result: null;
  };
  export_txt: { args: TextExportArgs; result: null };
  export_md: { args: TextExportArgs; result: null };
  export_pdf: { args: TextExportArgs; result: null };
  export_srt: { args: FileExportArgs; result: null };
  export_vtt: { args: FileExportArgs; result: null };
  export_murmz: { args: FileExportArgs; result: null };
  import_murmz: { args: { path: string }; result: string };
  get_file_meta: { args: { path: string }; result: FileMeta };
  save_recording: { args: { bytes: number[]; ext: string }; result: string };
  start_system_audio_recording: { args: NoArgs; result: null };
  stop_system_audio_recording: { args: NoArgs; result: string };
  cancel_system_audio_recording: { args: NoArgs; result: null };
  ensure_audio_preview: { args: { path: string }; result: string };
  ensure_video_preview: { args: { path: string }; result: string };
  ingest_url: { args: { jobId: string; url: string }; result: IngestResult };
  start_transcription: { args: StartTranscriptionArgs; result: null };
  cancel_transcription: { args: { jobId: string }; result: null };
  get_gpu_status: { args: NoArgs; result: GpuStatus };
  list_models: { args: NoArgs; result: ModelStatus[] };
  download_model: { args: { model: string }; result: null };
  cancel_model_download: { args: { model: string }; result: null };
  delete_model: { args: { model: string }; result: null };
  request_microphone_permission: { args: NoArgs; result: boolean };
  set_dictation_shortcut: { args: { shortcut: string }; result: null };
  get_dictation_shortcut_reach: { args: NoArgs; result: ShortcutReach };
  set_native_dictation_settings: { args: { settings: NativeDictationSettingsPayload }; result: null };
  set_native_dictation_locale: { args: { interfaceLanguage: string }; result: null };
}

export type CoreCommand = keyof CoreCommands;

type ArgsParam<K extends CoreCommand> = CoreCommands[K]["args"] extends NoArgs
  ? []
  : [args: CoreCommands[K]["args"]];

/** Calls a core command with checked argument keys; rejects with the command's error text. */
export function callCore<K extends CoreCommand>(
  command: K,
  ...args: ArgsParam<K>
): Promise<CoreCommands[K]["result"]> {
  return invoke<CoreCommands[K]["result"]>(command, args[0] ?? {});
}

export type DictationHudState =
  | { kind: "hidden" }
  | { kind: "recording" }
  | { kind: "transcribing" }
  | { kind: "done"; preview: string }
  | { kind: "error"; message: string };

/** Every event the page listens to or sends, with its payload. */
export interface CoreEvents {
  menu: string;
  "transcription:progress": { jobId: string; percent: number };
  "transcription:gpuFallback": null;
  "transcription:done": { jobId: string; segments: Segment[]; detectedLanguage: string };
  "transcription:error": { jobId: string; message: string };
  "model:progress": {
    model: string;
    downloaded: number;
    total: number;
    done: boolean;
    cancelled?: true;
  };
  "ingest:progress": { jobId: string; downloaded: number; total: number; done: boolean };
  "dictation:state": DictationHudState;
  "dictation:shortcut": { state: "Pressed" | "Released" };
  "dictation:shortcut-reach": ShortcutReach;
  "settings:changed": unknown;
  "hud:alive": { label: string };
  "hud:got": { label: string; kind: string };
  // The host's file drags over the web view (position in view pixels).
  "murmelo://drag-enter": { paths: string[]; position: DragPosition };
  "murmelo://drag-over": { position: DragPosition };
  "murmelo://drag-drop": { paths: string[]; position: DragPosition };
  "murmelo://drag-leave": null;
}

export interface DragPosition {
  x: number;
  y: number;
}

export type CoreEvent = keyof CoreEvents;

export function listenCore<K extends CoreEvent>(
  event: K,
  handler: EventHandler<CoreEvents[K]>,
): Promise<UnlistenFn> {
  return listen<CoreEvents[K]>(event, handler);
}
