import { CircleCheck, Download, Mic, Sparkles } from "lucide-react";
import { AnimatePresence, m } from "motion/react";
import { useState, type ReactNode } from "react";
import { Button } from "../components/Button";
import { ProgressBar } from "../components/ProgressBar";
import { Select } from "../components/Select";
import { INTERFACE_LANGUAGES, useLocale } from "../i18n";
import { joinClassNames } from "../lib/classNames";
import { callCore, type ModelId } from "../lib/core";
import { formatBytes } from "../lib/format";
import { FIRST_RUN_MODELS, LanguageList, MODEL_SIZE_MB } from "../models/catalog";
import { DownloadFailure } from "../models/DownloadFailure";
import { useEntrance } from "../motion/MotionFeatures";
import type { ModelRow } from "../models/ModelStore";
import { ShortcutRecorder } from "../settings-view/ShortcutRecorder";

export interface GettingStartedDialogProps {
  open: boolean;
  currentLocale: string;
  dictationShortcut: string;
  defaultLanguage: string;
  defaultModel: string;
  models: ModelRow[];
  loadingModels: boolean;
  onLocaleChange: (code: string) => void;
  onDefaultLanguageChange: (language: string) => void;
  onShortcutChange: (shortcut: string) => void;
  onModelChange: (model: string) => void;
  onDownloadModel: (model: string) => Promise<void>;
  onContinue: () => void;
}

type MicrophoneState = "idle" | "requesting" | "granted" | "denied";

const EASE_OUT = [0.16, 1, 0.3, 1] as const;

export function GettingStartedDialog(props: GettingStartedDialogProps) {
  const { t } = useLocale();
  // Outlives the dialog's closing: opened again, it shows the last answer.
  const [microphone, setMicrophone] = useState<MicrophoneState>("idle");
  const anyDownloaded = props.models.some((row) => row.downloaded);
  const selected: ModelId = FIRST_RUN_MODELS.includes(props.defaultModel as ModelId)
    ? (props.defaultModel as ModelId)
    : "small";
  const selectedRow = props.models.find((row) => row.model === selected);
  const status = props.loadingModels
    ? t("gettingStarted.checkingModels")
    : t(anyDownloaded ? "gettingStarted.ready" : "gettingStarted.mustDownload");

  const requestMicrophone = async () => {
    setMicrophone("requesting");
    const granted = await callCore("request_microphone_permission").catch(() => false);
    setMicrophone(granted === true ? "granted" : "denied");
  };

  const backdropEntrance = useEntrance({ opacity: 0 });
  const dialogEntrance = useEntrance({ opacity: 0, y: 10, scale: 0.98 });

  return (
    <AnimatePresence>
      {props.open && (
        <m.div
          key="getting-started"
          className="fixed inset-0 z-[120] flex items-center justify-center bg-[rgb(0_0_0/0.65)] p-4"
          initial={backdropEntrance}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.18 }}
        >
          <m.div
            role="dialog"
            aria-modal="true"
            aria-labelledby="getting-started-title"
            className="flex max-h-full w-full max-w-[720px] flex-col rounded-[16px] border border-border-subtle bg-elevated shadow-2xl"
            initial={dialogEntrance}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: 10, scale: 0.98 }}
            transition={{ duration: 0.22, ease: EASE_OUT }}
          >
            <header className="flex items-start gap-3 px-6 pt-6">
              <span className="flex h-[2.5rem] w-[2.5rem] shrink-0 items-center justify-center rounded-lg bg-accent-medium text-accent">
                <Sparkles size={18} aria-hidden />
              </span>
              <div>
                <h2 id="getting-started-title" className="text-[16px] font-semibold text-text-primary">
                  {t("gettingStarted.title")}
                </h2>
                <p className="max-w-[560px] text-[12px] text-text-secondary">{t("gettingStarted.subtitle")}</p>
              </div>
            </header>
            <div className="flex min-h-0 flex-1 flex-col gap-6 overflow-auto px-6 py-5">
              <Section title={t("gettingStarted.modelTitle")} hint={t("gettingStarted.modelHint")}>
                <div className="grid gap-3 sm:grid-cols-2">
                  {FIRST_RUN_MODELS.map((model) => (
                    <ModelCard
                      key={model}
                      model={model}
                      row={props.models.find((row) => row.model === model)}
                      selected={model === selected}
                      onSelect={() => props.onModelChange(model)}
                      onDownload={() => {
                        props.onModelChange(model);
                        // The card shows a failure from its row; the rejection has nothing more to say.
                        void props.onDownloadModel(model).catch(() => undefined);
                      }}
                    />
                  ))}
                </div>
                <p data-testid="selected-model" className="rounded-md border border-border-subtle px-3 py-2 text-[12px] text-text-secondary">
                  {t(selectedRow?.downloaded ? "gettingStarted.selectedReady" : "gettingStarted.selectedWillBeDefault", {
                    model: t(`models.label.${selected}`),
                  })}
                </p>
                <MicrophoneBox state={microphone} onRequest={() => void requestMicrophone()} />
              </Section>
              <Section title={t("gettingStarted.preferencesTitle")} hint={t("gettingStarted.preferencesHint")}>
                <div className="grid gap-3 sm:grid-cols-2">
                  <LabelledSelect
                    label={t("settings.interfaceLanguage")}
                    value={props.currentLocale}
                    onChange={props.onLocaleChange}
                    options={INTERFACE_LANGUAGES.map(({ code, name }) => ({ value: code, label: name }))}
                  />
                  <LabelledSelect
                    label={t("settings.defaultLanguage")}
                    value={props.defaultLanguage}
                    onChange={props.onDefaultLanguageChange}
                    options={LanguageList.map(({ code, name }) => ({ value: code, label: name }))}
                  />
                </div>
              </Section>
              <Section title={t("gettingStarted.dictationTitle")} hint={t("gettingStarted.dictationHint")}>
                <ShortcutRecorder value={props.dictationShortcut} onChange={props.onShortcutChange} />
              </Section>
            </div>
            <footer className="flex items-center justify-between gap-3 border-t border-border-hairline px-6 py-4">
              <p data-testid="getting-started-status" className="text-[12px] text-text-tertiary">
                {status}
              </p>
              <Button variant="primary" size="lg" disabled={!anyDownloaded} onClick={props.onContinue}>
                {t("gettingStarted.continue")}
              </Button>
            </footer>
          </m.div>
        </m.div>
      )}
    </AnimatePresence>
  );
}

function Section({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <div>
        <h3 className="text-[14px] font-medium text-text-primary">{title}</h3>
        <p className="text-[12px] text-text-tertiary">{hint}</p>
      </div>
      {children}
    </section>
  );
}

function LabelledSelect(props: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  options: { value: string; label: string }[];
}) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-[11px] text-text-tertiary">{props.label}</span>
      <Select ariaLabel={props.label} value={props.value} onChange={props.onChange} options={props.options} />
    </div>
  );
}

interface ModelCardProps {
  model: ModelId;
  row: ModelRow | undefined;
  selected: boolean;
  onSelect: () => void;
  onDownload: () => void;
}

function ModelCard({ model, row, selected, onSelect, onDownload }: ModelCardProps) {
  const { t } = useLocale();
  return (
    // A div acting as the button: the card holds a button of its own, which a button may not.
    <div
      role="button"
      tabIndex={0}
      data-testid={`first-run-card-${model}`}
      aria-pressed={selected}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
          event.preventDefault();
          onSelect();
        }
      }}
      className={joinClassNames(
        "focus-ring flex cursor-pointer flex-col gap-2 rounded-lg border p-3 text-left",
        selected ? "border-accent bg-accent-soft" : "border-border-subtle",
      )}
    >
      <div className="flex items-start justify-between gap-2">
        <div>
          <p className="text-[13px] font-medium text-text-primary">
            {t(`models.label.${model}`)}
            {model === "small" && (
              <span className="ml-2 rounded-full bg-accent-medium px-1.5 text-[10px] text-accent">
                {t("models.recommendedBadge")}
              </span>
            )}
          </p>
          <p className="text-[11px] text-text-tertiary">{MODEL_SIZE_MB(model)} MB</p>
        </div>
        {row?.downloaded && <CircleCheck size={16} aria-hidden className="text-success" />}
      </div>
      <p className="text-[12px] text-text-secondary">{t(`gettingStarted.model.${model}`)}</p>
      <CardAction row={row} selected={selected} onDownload={onDownload} />
    </div>
  );
}

function CardAction({ row, selected, onDownload }: { row: ModelRow | undefined; selected: boolean; onDownload: () => void }) {
  const { t } = useLocale();
  if (row?.downloading) {
    const progress = row.progress;
    return (
      <div>
        <ProgressBar value={progress && progress.total > 0 ? progress.downloaded / progress.total : 0} />
        <p className="mt-1 text-[11px] text-text-tertiary">
          {progress
            ? t("gettingStarted.downloadingProgress", {
                downloaded: formatBytes(progress.downloaded),
                total: formatBytes(progress.total),
              })
            : t("gettingStarted.downloading")}
        </p>
      </div>
    );
  }
  if (row?.downloaded) return <p className="text-[12px] text-success">{t("gettingStarted.downloaded")}</p>;
  return (
    <>
      <Button
        size="sm"
        variant={selected ? "primary" : "secondary"}
        className="self-start"
        onClick={(event) => {
          event.stopPropagation();
          onDownload();
        }}
      >
        <Download size={12} aria-hidden />
        {t("gettingStarted.downloadModel")}
      </Button>
      <DownloadFailure row={row} />
    </>
  );
}

const MICROPHONE_BUTTON: Record<MicrophoneState, { variant: "primary" | "secondary"; enabled: boolean; label: string }> = {
  idle: { variant: "primary", enabled: true, label: "gettingStarted.microphoneButton" },
  requesting: { variant: "primary", enabled: false, label: "gettingStarted.microphoneRequesting" },
  granted: { variant: "secondary", enabled: false, label: "gettingStarted.microphoneReady" },
  denied: { variant: "primary", enabled: true, label: "gettingStarted.microphoneButton" },
};

function MicrophoneBox({ state, onRequest }: { state: MicrophoneState; onRequest: () => void }) {
  const { t } = useLocale();
  const button = MICROPHONE_BUTTON[state];
  const line =
    state === "granted"
      ? "gettingStarted.microphoneGranted"
      : state === "denied"
        ? "gettingStarted.microphoneDenied"
        : "gettingStarted.microphoneHint";
  return (
    <div className="flex items-center gap-3 rounded-md border border-border-subtle px-3 py-2">
      <Mic size={16} aria-hidden className="shrink-0 text-text-tertiary" />
      <div className="min-w-0 flex-1">
        <p className="text-[13px] text-text-primary">{t("gettingStarted.microphoneTitle")}</p>
        <p data-testid="microphone-line" className="text-[11px] text-text-tertiary">
          {t(line)}
        </p>
      </div>
      <Button size="sm" variant={button.variant} disabled={!button.enabled} onClick={onRequest}>
        {t(button.label)}
      </Button>
    </div>
  );
}
