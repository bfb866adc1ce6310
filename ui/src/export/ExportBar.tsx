// The export buttons at the foot of the transcript editor.
import { Button } from "../components/Button";
import { useLocale } from "../i18n";
import { EXPORT_FORMATS, VOICE_NOTE_FORMATS, type ExportFormatId } from "./exportTranscript";

export interface ExportBarProps {
  enabled: boolean;
  isVoiceNote: boolean;
  onExport: (format: ExportFormatId) => void;
}

export function ExportBar({ enabled, isVoiceNote, onExport }: ExportBarProps) {
  const { t } = useLocale();
  const formats = isVoiceNote ? VOICE_NOTE_FORMATS : EXPORT_FORMATS;
  return (
    <div data-testid="export-bar" className="flex items-center gap-1.5 text-[11px] text-text-tertiary">
      <span>{t("transcript.exports")}:</span>
      {formats.map((format) => (
        <Button key={format} size="sm" variant="secondary" disabled={!enabled} onClick={() => onExport(format)}>
          {format.toUpperCase()}
        </Button>
      ))}
      <span title="DOCX coming in v1.1">
        <Button size="sm" variant="secondary" disabled>
          DOCX
        </Button>
      </span>
    </div>
  );
}
