// The options of a document export; subtitle and bundle formats pass straight through.
import { X } from "lucide-react";
import { AnimatePresence, m } from "motion/react";
import { useEntrance } from "../motion/MotionFeatures";
import { useEffect, useState } from "react";
import { Button } from "../components/Button";
import { Switch } from "../components/Switch";
import { useLocale } from "../i18n";
import { callCore } from "../lib/core";
import { EXPORT_DEFAULTS, formatReferenceDateTime, type ExportFormatId, type ExportOptions } from "./exportTranscript";

export interface ExportModalProps {
  format: ExportFormatId | null;
  filePath: string | null;
  onClose: () => void;
  onConfirm: (options: ExportOptions) => void;
}

const passesThrough = (format: ExportFormatId) => format === "srt" || format === "vtt" || format === "murmz";

export function ExportModal({ format, filePath, onClose, onConfirm }: ExportModalProps) {
  const { t } = useLocale();
  const [options, setOptions] = useState<ExportOptions>(EXPORT_DEFAULTS.txt);
  const [openedFor, setOpenedFor] = useState<ExportFormatId | null>(null);

  // Every opening starts from the format's defaults; nothing typed survives a closed dialog.
  if (format !== openedFor) {
    setOpenedFor(format);
    if (format) setOptions(EXPORT_DEFAULTS[format]);
  }

  useEffect(() => {
    if (!format) return;
    if (passesThrough(format)) {
      onConfirm(EXPORT_DEFAULTS[format]);
      return;
    }
    let current = true;
    if (filePath) {
      callCore("get_file_meta", { path: filePath }).then(
        (meta) => {
          if (current) setOptions((now) => ({ ...now, referenceDateTime: formatReferenceDateTime(meta?.modified_unix_sec) }));
        },
        () => {},
      );
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      current = false;
      document.removeEventListener("keydown", onKey);
    };
    // Runs once per opening: the callbacks' identity must not reopen the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [format, filePath]);

  const set = (change: Partial<ExportOptions>) => setOptions((now) => ({ ...now, ...change }));
  const shown = format !== null && !passesThrough(format);
  const backdropEntrance = useEntrance({ opacity: 0 });
  const dialogEntrance = useEntrance({ opacity: 0, scale: 0.96 });

  return (
    <AnimatePresence>
      {shown && (
        <m.div
          key="backdrop"
          data-testid="export-modal"
          className="fixed inset-0 z-50 flex items-center justify-center bg-[rgb(0_0_0/0.55)]"
          initial={backdropEntrance}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15 }}
          onClick={onClose}
        >
          <m.div
            role="dialog"
            aria-modal="true"
            aria-label={t("exportModal.title", { format: format.toUpperCase() })}
            className="flex w-[460px] flex-col gap-4 rounded-lg border border-border-subtle bg-elevated p-5"
            initial={dialogEntrance}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.96 }}
            transition={{ duration: 0.18, ease: [0.16, 1, 0.3, 1] }}
            onClick={(event) => event.stopPropagation()}
          >
            <div className="flex items-center justify-between">
              <h2 className="text-[15px] font-medium text-text-primary">
                {t("exportModal.title", { format: format.toUpperCase() })}
              </h2>
              <button type="button" aria-label={t("exportModal.close")} className="focus-ring" onClick={onClose}>
                <X size={14} />
              </button>
            </div>
            <Switch label={t("exportModal.showTimestamps")} checked={options.includeTimestamps} onChange={(on) => set({ includeTimestamps: on })} />
            <Switch label={t("exportModal.showHeader")} checked={options.includeHeader} onChange={(on) => set({ includeHeader: on })} />
            <label className="flex flex-col gap-1 text-[13px] text-text-body">
              {t("exportModal.referenceDateTime")}
              <input
                data-testid="reference-date-time"
                className="rounded border border-border-subtle bg-transparent px-2 py-1"
                placeholder={t("exportModal.referenceDateTimePlaceholder")}
                value={options.referenceDateTime}
                onChange={(event) => set({ referenceDateTime: event.target.value })}
              />
              <span className="text-[11px] text-text-tertiary">{t("exportModal.referenceDateTimeHint")}</span>
            </label>
            <Switch
              label={t("exportModal.includeSha256")}
              hint={t("exportModal.includeSha256Hint")}
              checked={options.includeSha256}
              onChange={(on) => set({ includeSha256: on })}
            />
            <label className="flex flex-col gap-1 text-[13px] text-text-body">
              {t("exportModal.description")}
              <textarea
                data-testid="export-description"
                rows={3}
                className="resize-none rounded border border-border-subtle bg-transparent px-2 py-1"
                placeholder={t("exportModal.descriptionPlaceholder")}
                value={options.description}
                onChange={(event) => set({ description: event.target.value })}
              />
              <span className="text-[11px] text-text-tertiary">{t("exportModal.descriptionHint")}</span>
            </label>
            <div className="flex justify-end gap-2">
              <Button variant="secondary" onClick={onClose}>
                {t("common.cancel")}
              </Button>
              <Button variant="primary" onClick={() => onConfirm(options)}>
                {t("exportModal.export")}
              </Button>
            </div>
          </m.div>
        </m.div>
      )}
    </AnimatePresence>
  );
}
