// The export formats, their starting options and the core command each one runs.
import { callCore } from "../lib/core";

export const EXPORT_FORMATS = ["txt", "md", "srt", "vtt", "pdf", "murmz"] as const;
export type ExportFormatId = (typeof EXPORT_FORMATS)[number];
export const VOICE_NOTE_FORMATS: readonly ExportFormatId[] = ["txt", "md", "pdf", "murmz"];

export interface ExportOptions {
  includeTimestamps: boolean;
  includeHeader: boolean;
  referenceDateTime: string;
  includeSha256: boolean;
  description: string;
}

export interface ExportSettings extends Partial<ExportOptions> {
  locale?: string;
  noteMode?: boolean;
}

const documentDefaults = { includeTimestamps: true, includeHeader: true, includeSha256: false };
const subtitleDefaults = { includeTimestamps: true, includeHeader: false, includeSha256: false };
const bareDefaults = { includeTimestamps: false, includeHeader: false, includeSha256: false };

export const EXPORT_DEFAULTS: Record<ExportFormatId, ExportOptions> = Object.fromEntries(
  EXPORT_FORMATS.map((format) => {
    const row = format === "murmz" ? bareDefaults : format === "srt" || format === "vtt" ? subtitleDefaults : documentDefaults;
    return [format, { ...row, referenceDateTime: "", description: "" }];
  }),
) as Record<ExportFormatId, ExportOptions>;

export const NO_OPTIONS: ExportOptions = { ...bareDefaults, referenceDateTime: "", description: "" };

/** Formats that never show the options dialog. */
export function exportsWithoutDialog(format: ExportFormatId, isVoiceNote: boolean): boolean {
  return format === "murmz" || format === "srt" || format === "vtt" || isVoiceNote;
}

export async function exportTranscript(
  format: ExportFormatId,
  transcriptId: string,
  dest: string,
  settings: ExportSettings,
): Promise<void> {
  if (format === "murmz" || format === "srt" || format === "vtt") {
    const command = format === "murmz" ? "export_murmz" : format === "srt" ? "export_srt" : "export_vtt";
    await callCore(command, { transcriptId, dest });
    return;
  }
  const command = format === "txt" ? "export_txt" : format === "md" ? "export_md" : "export_pdf";
  await callCore(command, {
    transcriptId,
    dest,
    includeTimestamps: settings.includeTimestamps ?? true,
    includeHeader: settings.includeHeader ?? true,
    description: settings.description ?? "",
    noteMode: settings.noteMode ?? false,
    referenceDateTime: settings.referenceDateTime ?? "",
    includeSha256: settings.includeSha256 ?? false,
    locale: settings.locale ?? "en",
  });
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** "YYYY-MM-DD HH:MM" in local time; empty for a missing or zero time. */
export function formatReferenceDateTime(unixSeconds: number | null | undefined): string {
  if (!unixSeconds) return "";
  const date = new Date(unixSeconds * 1000);
  return (
    `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}`
  );
}

/** The name without its last extension: "archive.tar.gz" gives "archive.tar". */
export function exportBaseName(fileName: string): string {
  return fileName.replace(/\.[^.]+$/, "");
}

/** The last component of a path, split at "/" and "\". */
export function lastPathComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? path;
}
