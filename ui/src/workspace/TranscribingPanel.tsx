import { m } from "motion/react";
import { Button } from "../components/Button";
import { ProgressBar } from "../components/ProgressBar";
import { useLocale } from "../i18n";
import { useNow } from "../lib/useNow";
import { LanguageList, modelDisplayName } from "../models/catalog";
import { useEntrance } from "../motion/MotionFeatures";
import { formatRemainingTime } from "./remainingTime";

export interface TranscribingPanelProps {
  fileName: string;
  model: string;
  language: string;
  percent: number;
  startedAt: number;
  onCancel: () => void;
}

export function TranscribingPanel({ fileName, model, language, percent, startedAt, onCancel }: TranscribingPanelProps) {
  const { t } = useLocale();
  // Redrawn every second, so the remaining time counts down between progress reports.
  const now = useNow(1000);
  const entrance = useEntrance({ opacity: 0, y: 8 });

  return (
    <m.div
      data-testid="transcribing-panel"
      initial={entrance}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.25 }}
      className="flex w-full max-w-[480px] flex-col gap-4"
    >
      <div>
        <p className="text-[11px] font-medium uppercase tracking-wider text-text-tertiary">{t("transcribing.label")}</p>
        <p className="truncate text-[18px] text-text-primary">{fileName}</p>
      </div>
      <div className="flex items-end justify-between gap-3">
        <m.span
          key={percent}
          data-testid="transcribing-percent"
          initial={{ scale: 1 }}
          animate={{ scale: [1, 1.04, 1] }}
          transition={{ duration: 0.4 }}
          className="font-mono text-[32px] leading-none text-accent"
        >
          {percent}%
        </m.span>
        <span className="text-[12px] text-text-tertiary">
          {t("transcribing.timeRemaining", { time: formatRemainingTime(percent, startedAt, now) })}
        </span>
      </div>
      <ProgressBar value={percent / 100} ariaLabel="Transcription progress" />
      <p className="text-[12px] text-text-secondary">
        {modelDisplayName(model) ?? model} · {LanguageList.find((entry) => entry.code === language)?.name ?? language}
      </p>
      <div>
        <Button size="sm" variant="secondary" onClick={onCancel}>
          {t("transcribing.cancel")}
        </Button>
      </div>
    </m.div>
  );
}
