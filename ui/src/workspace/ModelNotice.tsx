import { Download } from "lucide-react";
import { Button } from "../components/Button";
import { ProgressBar } from "../components/ProgressBar";
import { useLocale } from "../i18n";
import { formatBytes } from "../lib/format";
import { MODEL_SIZE_MB, isModelId } from "../models/catalog";
import { DownloadFailure } from "../models/DownloadFailure";
import type { ModelRow } from "../models/ModelStore";

export interface ModelNoticeProps {
  status: ModelRow;
  onDownload: () => void;
}

/** The chosen model is not on disk: its download, or the offer to download it. */
export function ModelNotice({ status, onDownload }: ModelNoticeProps) {
  const { t } = useLocale();
  if (status.downloading) {
    const line = t("fileReady.downloading", { model: status.model });
    const progress = status.progress;
    const figures = progress ? `${formatBytes(progress.downloaded)} / ${formatBytes(progress.total)}` : "…";
    const fraction = progress && progress.total > 0 ? progress.downloaded / progress.total : 0;
    return (
      <div data-testid="model-notice" className="rounded-md border border-border-subtle bg-surface p-3">
        <div className="mb-2 flex items-center justify-between gap-2 text-[12px] text-text-secondary">
          <span>{line}</span>
          <span className="font-mono" data-testid="model-download-figures">
            {figures}
          </span>
        </div>
        <ProgressBar value={fraction} ariaLabel={line} />
      </div>
    );
  }
  const size = isModelId(status.model) ? `${MODEL_SIZE_MB(status.model)} MB` : "";
  return (
    <div data-testid="model-notice" className="flex flex-col gap-2 rounded-md border border-accent-border bg-accent-soft p-3">
      <div className="flex items-center justify-between gap-3">
        <span className="text-[12px] text-text-body">{t("fileReady.modelMissing", { model: status.model, size })}</span>
        <Button size="sm" variant="secondary" onClick={onDownload}>
          <Download size={12} aria-hidden />
          {t("fileReady.download")}
        </Button>
      </div>
      <DownloadFailure row={status} />
    </div>
  );
}
