// From an export request to a file: the options dialog when the format has one, the save dialog,
// the export command and the toast that reports it.
import { useCallback, useEffect, useEffectEvent, useState } from "react";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import { errorText } from "../lib/errors";
import { saveDialog } from "../lib/host";
import { EXPORT_EVENT } from "../lib/pageEvents";
import {
  exportBaseName,
  exportsWithoutDialog,
  exportTranscript,
  lastPathComponent,
  NO_OPTIONS,
  type ExportFormatId,
  type ExportOptions,
} from "./exportTranscript";

export interface ExportSubject {
  transcriptId: string;
  fileName: string;
  isVoiceNote: boolean;
}

const MENU_FORMATS: readonly string[] = ["txt", "md", "pdf", "srt", "vtt"];

export function useTranscriptExport(subject: ExportSubject) {
  const { t, language } = useLocale();
  const [dialogFormat, setDialogFormat] = useState<ExportFormatId | null>(null);

  const saveExport = useCallback(
    async (format: ExportFormatId, options: ExportOptions) => {
      setDialogFormat(null);
      if (!subject.transcriptId) return;
      const upper = format.toUpperCase();
      let dest: string | null;
      try {
        dest = await saveDialog({
          defaultPath: `${exportBaseName(subject.fileName)}.${format}`,
          filters: [{ name: upper, extensions: [format] }],
        });
      } catch (error) {
        showToast("error", t("transcript.exportFailed", { message: errorText(t, error) }));
        return;
      }
      if (!dest) return;
      try {
        await exportTranscript(format, subject.transcriptId, dest, {
          ...options,
          locale: language || "en",
          noteMode: subject.isVoiceNote,
        });
        showToast("success", t("transcript.exportSuccess", { file: lastPathComponent(dest) }));
      } catch (error) {
        showToast("error", t("transcript.exportFailed", { message: errorText(t, error) }));
      }
    },
    [subject.transcriptId, subject.fileName, subject.isVoiceNote, t, language],
  );

  const requestExport = useCallback(
    (format: ExportFormatId) => {
      if (!subject.transcriptId) return;
      if (format === "murmz" || (subject.isVoiceNote && exportsWithoutDialog(format, true))) {
        void saveExport(format, NO_OPTIONS);
        return;
      }
      setDialogFormat(format);
    },
    [subject.transcriptId, subject.isVoiceNote, saveExport],
  );

  const onMenuExport = useEffectEvent((event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "string" || !MENU_FORMATS.includes(detail)) return;
    if (subject.isVoiceNote && (detail === "srt" || detail === "vtt")) return;
    requestExport(detail as ExportFormatId);
  });

  useEffect(() => {
    const listener = (event: Event) => onMenuExport(event);
    document.addEventListener(EXPORT_EVENT, listener);
    return () => document.removeEventListener(EXPORT_EVENT, listener);
  }, []);

  return {
    dialogFormat,
    requestExport,
    closeDialog: () => setDialogFormat(null),
    confirmDialog: (options: ExportOptions) => {
      if (dialogFormat) void saveExport(dialogFormat, options);
    },
  };
}
