import { Check, Download, Trash2, X } from "lucide-react";
import { Button } from "../components/Button";
import { ProgressBar } from "../components/ProgressBar";
import { useLocale } from "../i18n";
import { formatBytes } from "../lib/format";
import { MODEL_QUALITY_KEY, MODEL_SIZE_MB, isModelId } from "../models/catalog";
import { DownloadFailure } from "../models/DownloadFailure";
import { useModelStore, type ModelRow as ModelRowData, type ModelStore } from "../models/ModelStore";

const MIB = 1_048_576;

// The store lists the models again either way; the row then shows what is true, a failed download's
// reason included.
const ignoreFailure = () => undefined;

/** Bytes as MiB with at most one decimal: 12 stays "12", not "12.0". */
export function mebibytes(bytes: number): string {
  return String(Math.round((bytes / MIB) * 10) / 10);
}

export function ModelsTab() {
  const { t } = useLocale();
  const store = useModelStore();
  const used = store.models.reduce((sum, row) => sum + (row.downloaded ? (row.sizeBytes ?? 0) : 0), 0);
  return (
    <div className="flex max-w-[520px] flex-col gap-3">
      <p className="text-[12px] text-text-secondary">{t("models.description")}</p>
      {store.loading ? (
        <p className="text-text-tertiary">…</p>
      ) : (
        <ul className="divide-y divide-border-hairline rounded-lg border border-border-subtle">
          {store.models.map((row) => (
            <ModelRow key={row.model} row={row} store={store} />
          ))}
        </ul>
      )}
      <p className="text-[11px] text-text-tertiary">
        {t("models.storageUsed", { size: used > 0 ? formatBytes(used) : "—" })}
      </p>
    </div>
  );
}

function ModelRow({ row, store }: { row: ModelRowData; store: ModelStore }) {
  const { t } = useLocale();
  const known = isModelId(row.model);
  const quality = known ? MODEL_QUALITY_KEY(row.model) : undefined;
  return (
    <li data-testid={`model-row-${row.model}`} className="flex items-center justify-between gap-3 px-3 py-2.5">
      <div className="min-w-0">
        <p className="text-[13px] text-text-primary">
          {t(`models.label.${row.model}`)}
          {row.model === "small" && (
            <span className="ml-2 rounded-full bg-accent-soft px-1.5 text-[10px] text-accent">
              {t("models.recommendedBadge")}
            </span>
          )}
        </p>
        <p className="text-[11px] text-text-tertiary">
          {known ? `${MODEL_SIZE_MB(row.model)} MB` : ""}
          {quality ? ` · ${t(`models.quality.${quality}`)}` : ""}
        </p>
        <DownloadFailure row={row} />
      </div>
      <ModelAction row={row} store={store} />
    </li>
  );
}

function ModelAction({ row, store }: { row: ModelRowData; store: ModelStore }) {
  const { t } = useLocale();
  if (row.downloading) {
    const progress = row.progress;
    const fraction = progress && progress.total > 0 ? progress.downloaded / progress.total : 0;
    return (
      <div className="flex items-center gap-2">
        <div className="w-[10rem]">
          <ProgressBar value={fraction} />
          <p className="text-[11px] text-text-tertiary">
            {progress ? `${mebibytes(progress.downloaded)} / ${mebibytes(progress.total)} MB` : "…"}
          </p>
        </div>
        <button
          type="button"
          aria-label={t("models.cancelDownload")}
          onClick={() => void store.cancel(row.model)}
          className="focus-ring rounded-md p-1 text-text-tertiary hover:bg-hover"
        >
          <X size={14} aria-hidden />
        </button>
      </div>
    );
  }
  if (row.downloaded) {
    return (
      <div className="flex items-center gap-2 text-[12px] text-success">
        <Check size={14} aria-hidden />
        {t("models.downloaded")}
        <button
          type="button"
          aria-label={t("common.delete")}
          onClick={() => void store.remove(row.model).catch(ignoreFailure)}
          className="focus-ring rounded-md p-1 text-text-tertiary hover:bg-hover"
        >
          <Trash2 size={14} aria-hidden />
        </button>
      </div>
    );
  }
  return (
    <Button size="sm" variant="secondary" onClick={() => void store.download(row.model).catch(ignoreFailure)}>
      <Download size={12} aria-hidden />
      {t("models.download")}
    </Button>
  );
}
