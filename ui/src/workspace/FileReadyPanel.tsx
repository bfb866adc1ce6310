import { AnimatePresence, m } from "motion/react";
import { ChevronDown, Clock, FileText, Play } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { Button } from "../components/Button";
import { Select, type SelectOption } from "../components/Select";
import { Switch } from "../components/Switch";
import { useLocale } from "../i18n";
import type { ModelId, Sensitivity, SourceType } from "../lib/core";
import { errorMessage } from "../lib/errors";
import { formatBytes, formatDuration } from "../lib/format";
import { probeMediaFile, type MediaFileInfo } from "../lib/media";
import {
  LanguageList,
  allowedLanguages,
  coerceLanguage,
  coerceModel,
  engineOf,
  estimateMinutes,
  modelsOfEngine,
  type Engine,
} from "../models/catalog";
import { useModelStore } from "../models/ModelStore";
import { useEntrance } from "../motion/MotionFeatures";
import { useSettingsStore } from "../settings/SettingsStore";
import { ModelNotice } from "./ModelNotice";

export interface TranscribeRequest {
  meta: MediaFileInfo;
  model: ModelId;
  language: string;
  initialPrompt: string;
  sensitivity: Sensitivity;
  autoDetectSpeakers: boolean;
  expectedSpeakers: number | null;
}

export interface FileReadyPanelProps {
  path: string;
  sourceType?: SourceType;
  onCancel: () => void;
  onPickDifferent: () => void;
  onTranscribe: (request: TranscribeRequest) => void;
}

export const ENGINE_OPTIONS: SelectOption[] = [
  { value: "whisper", label: "Whisper" },
  { value: "parakeet", label: "Parakeet" },
];

export const LANGUAGE_OPTIONS: SelectOption[] = LanguageList.map(({ code, name }) => ({ value: code, label: name }));

const SENSITIVITIES: Sensitivity[] = ["low", "medium", "high"];
type ExpectedChoice = "auto" | "2" | "3" | "4";

interface ModelChoice {
  key: string; // the settings the choice started from
  engine: Engine;
  model: ModelId;
  language: string;
}
const EXPECTED_LABELS: Record<ExpectedChoice, string> = {
  auto: "fileReady.expectedSpeakers.auto",
  "2": "fileReady.expectedSpeakers.two",
  "3": "fileReady.expectedSpeakers.three",
  "4": "fileReady.expectedSpeakers.fourPlus",
};

/** The language choices of a model, labelled for the file-ready panel. */
export function languageChoices(model: string, t: (key: string) => string): SelectOption[] {
  if (model === "parakeet-tdt-1.1b") {
    return [{ value: coerceLanguage(model, "auto"), label: t("fileReady.languageEnglishOnly") }];
  }
  const allowed = allowedLanguages(model);
  if (allowed === null) return LANGUAGE_OPTIONS;
  return LANGUAGE_OPTIONS.filter((option) => allowed.includes(option.value)).map((option) =>
    option.value === "auto" ? { ...option, label: t("fileReady.languageAutoParakeet") } : option,
  );
}

/** The expected speaker count sent with a run: only with detection on and a number chosen. */
export function expectedSpeakerCount(detect: boolean, choice: string): number | null {
  return detect && choice !== "auto" ? Number(choice) : null;
}

export function FileReadyPanel({ path, sourceType = "file", onCancel, onPickDifferent, onTranscribe }: FileReadyPanelProps) {
  const { t } = useLocale();
  const { settings } = useSettingsStore();
  const models = useModelStore();
  // The probe's answer for one path; a new path shows nothing until its own answer comes.
  const [probe, setProbe] = useState<{ path: string; meta?: MediaFileInfo; error?: string } | null>(null);
  const meta = probe?.path === path ? (probe.meta ?? null) : null;
  const readError = probe?.path === path ? (probe.error ?? null) : null;

  // The choices start from the settings, and start again when those change.
  const settingsKey = `${settings.defaultModel}|${settings.defaultLanguage}`;
  const fromSettings = (): ModelChoice => ({
    key: settingsKey,
    engine: engineOf(settings.defaultModel),
    model: settings.defaultModel,
    language: coerceLanguage(settings.defaultModel, settings.defaultLanguage),
  });
  const [storedChoice, setChoice] = useState<ModelChoice>(fromSettings);
  const { engine, model, language } = storedChoice.key === settingsKey ? storedChoice : fromSettings();

  // Speaker detection starts off for every new file or source.
  const detectionKey = `${sourceType}|${path}`;
  const [storedDetection, setDetection] = useState({ key: detectionKey, on: false, expected: "auto" as ExpectedChoice });
  const detection = storedDetection.key === detectionKey ? storedDetection : { key: detectionKey, on: false, expected: "auto" as ExpectedChoice };
  const detectSpeakers = detection.on;
  const expected = detection.expected;
  const setDetectSpeakers = (on: boolean) => setDetection({ ...detection, on });
  const setExpected = (value: ExpectedChoice) => setDetection({ ...detection, expected: value });

  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [prompt, setPrompt] = useState(settings.defaultInitialPrompt);
  const [sensitivity, setSensitivity] = useState<Sensitivity>(settings.defaultSensitivity);

  useEffect(() => {
    let current = true;
    probeMediaFile(path).then(
      (info) => {
        if (current) setProbe({ path, meta: info });
      },
      (error) => {
        if (current) setProbe({ path, error: errorMessage(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [path]);

  const chooseEngine = (next: string) => {
    const nextEngine: Engine = next === "parakeet" ? "parakeet" : "whisper";
    const nextModel = coerceModel(nextEngine, model);
    setChoice({ key: settingsKey, engine: nextEngine, model: nextModel, language: coerceLanguage(nextModel, language) });
  };
  const chooseModel = (next: ModelId) =>
    setChoice({ key: settingsKey, engine, model: next, language: coerceLanguage(next, language) });
  const setLanguage = (next: string) => setChoice({ key: settingsKey, engine, model, language: next });

  const modelOptions = useMemo<SelectOption[]>(
    () =>
      modelsOfEngine(engine).map((id) => ({
        value: id,
        label: t(`models.label.${id}`),
        hint: t(`models.selectHint.${id}`),
      })),
    [engine, t],
  );
  const languageOptions = useMemo(() => languageChoices(model, t), [model, t]);
  const row = models.models.find((entry) => entry.model === model);
  const modelReady = !models.loading && row !== undefined && row.downloaded && !row.downloading;
  const duration = meta?.durationSeconds ?? null;
  const estimate =
    duration !== null
      ? t("fileReady.estimated", { minutes: estimateMinutes(duration, model) })
      : t("fileReady.estimatedUnknown");
  const isVoiceNote = sourceType === "microphone";
  const panelEntrance = useEntrance({ opacity: 0, y: 8 });
  const advancedEntrance = useEntrance({ height: 0, opacity: 0 });

  const transcribe = () => {
    if (!meta) return;
    onTranscribe({
      meta,
      model,
      language,
      initialPrompt: prompt,
      sensitivity,
      autoDetectSpeakers: !isVoiceNote && detectSpeakers,
      expectedSpeakers: isVoiceNote ? null : expectedSpeakerCount(detectSpeakers, expected),
    });
  };

  return (
    <m.div
      data-testid="file-ready-panel"
      initial={panelEntrance}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3 }}
      className="flex w-full max-w-[480px] flex-col gap-5"
    >
      <div className="flex items-center gap-3 rounded-lg border border-border-subtle bg-surface p-3">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-md bg-accent-soft text-accent">
          <FileText size={18} aria-hidden />
        </span>
        <div className="min-w-0 flex-1">
          {meta ? (
            <>
              <p className="truncate text-[14px] text-text-primary" data-testid="file-name">
                {meta.name}
              </p>
              <p className="text-[12px] text-text-tertiary">
                {formatDuration(meta.durationSeconds)} · {formatBytes(meta.sizeBytes)}
              </p>
            </>
          ) : readError !== null ? (
            <p className="text-[13px] text-danger">{t("fileReady.errorRead")}</p>
          ) : (
            <div className="flex flex-col gap-2" aria-hidden>
              <span className="h-3 w-2/3 animate-pulse rounded bg-hover" />
              <span className="h-2 w-1/3 animate-pulse rounded bg-hover" />
            </div>
          )}
        </div>
      </div>

      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <div className="flex flex-col gap-1 text-[11px] text-text-tertiary">
          <span>{t("fileReady.engine")}</span>
          <Select value={engine} onChange={chooseEngine} options={ENGINE_OPTIONS} ariaLabel={t("fileReady.engine")} />
        </div>
        <div className="flex flex-col gap-1 text-[11px] text-text-tertiary">
          <span>{t("fileReady.model")}</span>
          <Select
            value={model}
            onChange={(value) => chooseModel(coerceModel(engine, value))}
            options={modelOptions}
            ariaLabel={t("fileReady.model")}
          />
        </div>
        <div className="flex flex-col gap-1 text-[11px] text-text-tertiary">
          <span>{t("fileReady.language")}</span>
          <Select value={language} onChange={setLanguage} options={languageOptions} ariaLabel={t("fileReady.language")} />
        </div>
      </div>

      {row && !row.downloaded ? <ModelNotice status={row} onDownload={() => void models.download(model).catch(() => undefined)} /> : null}

      <div className="border-t border-border-hairline pt-3">
        <button
          type="button"
          aria-expanded={advancedOpen}
          onClick={() => setAdvancedOpen((open) => !open)}
          className="focus-ring flex items-center gap-1 text-[11px] font-medium uppercase tracking-wider text-text-tertiary"
        >
          <ChevronDown
            size={12}
            aria-hidden
            className="transition-transform duration-base"
            style={{ transform: advancedOpen ? "rotate(0deg)" : "rotate(-90deg)" }}
          />
          {t("fileReady.advanced")}
        </button>
        <AnimatePresence initial={false}>
          {advancedOpen ? (
            <m.div
              initial={advancedEntrance}
              animate={{ height: "auto", opacity: 1 }}
              exit={{ height: 0, opacity: 0 }}
              transition={{ duration: 0.2 }}
              className="overflow-hidden"
            >
              <div className="flex flex-col gap-4 pt-3">
                <label className="flex flex-col gap-1 text-[12px] text-text-secondary">
                  <span>{t("fileReady.promptLabel")}</span>
                  <textarea
                    rows={2}
                    value={prompt}
                    placeholder={t("fileReady.promptPlaceholder")}
                    onChange={(event) => setPrompt(event.target.value)}
                    className="focus-ring resize-none rounded-md border border-border-subtle bg-surface p-2 text-[13px] text-text-primary"
                  />
                  <span className="text-[11px] text-text-tertiary">{t("fileReady.promptHint")}</span>
                </label>
                <div className="flex flex-col gap-1 text-[12px] text-text-secondary">
                  <span id="sensitivity-label">{t("fileReady.sensitivityLabel")}</span>
                  <div role="group" aria-labelledby="sensitivity-label" className="grid grid-cols-3 gap-2">
                    {SENSITIVITIES.map((value) => (
                      <Button
                        key={value}
                        size="sm"
                        variant={value === sensitivity ? "primary" : "secondary"}
                        aria-pressed={value === sensitivity}
                        onClick={() => setSensitivity(value)}
                      >
                        {t(`fileReady.sensitivity.${value}`)}
                      </Button>
                    ))}
                  </div>
                  <span className="text-[11px] text-text-tertiary">{t("fileReady.sensitivityHint")}</span>
                </div>
                {!isVoiceNote ? (
                  <div data-testid="speaker-detection" className="flex flex-col gap-2 rounded-md border border-border-subtle p-3">
                    <Switch
                      label={t("fileReady.autoDetectSpeakersLabel")}
                      checked={detectSpeakers}
                      onChange={setDetectSpeakers}
                    />
                    <p className="text-[11px] text-text-tertiary">{t("fileReady.autoDetectSpeakersHint")}</p>
                    <p className="text-[11px] text-text-tertiary">{t("fileReady.autoDetectSpeakersLimit")}</p>
                    {detectSpeakers ? (
                      <div className="flex flex-col gap-1 text-[12px] text-text-secondary">
                        <span>{t("fileReady.expectedSpeakersLabel")}</span>
                        <Select
                          value={expected}
                          onChange={(value) => setExpected(value as ExpectedChoice)}
                          options={(Object.keys(EXPECTED_LABELS) as ExpectedChoice[]).map((value) => ({
                            value,
                            label: t(EXPECTED_LABELS[value]),
                          }))}
                          ariaLabel={t("fileReady.expectedSpeakersLabel")}
                        />
                        <span className="text-[11px] text-text-tertiary">{t("fileReady.expectedSpeakersHint")}</span>
                      </div>
                    ) : null}
                  </div>
                ) : null}
              </div>
            </m.div>
          ) : null}
        </AnimatePresence>
      </div>

      <p className="flex items-center gap-2 text-[12px] text-text-tertiary" data-testid="estimate">
        <Clock size={12} aria-hidden />
        {estimate}
      </p>

      <Button
        variant="primary"
        size="lg"
        className="w-full"
        disabled={!meta || !modelReady}
        onClick={transcribe}
      >
        <Play size={14} aria-hidden />
        {t("fileReady.transcribe")}
      </Button>

      <div className="flex items-center justify-center gap-4">
        <Button variant="ghost" size="sm" onClick={onCancel}>
          {t("fileReady.cancel")}
        </Button>
        <Button variant="ghost" size="sm" onClick={onPickDifferent}>
          {t("fileReady.pickDifferent")}
        </Button>
      </div>
    </m.div>
  );
}
