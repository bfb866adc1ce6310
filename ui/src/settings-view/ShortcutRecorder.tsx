// The control that records the dictation shortcut: click, then press a combination.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "../components/Button";
import { useLocale } from "../i18n";
import { joinClassNames } from "../lib/classNames";
import { acceleratorFromKeyEvent, displayAccelerator } from "../settings/accelerators";
import { DEFAULT_DICTATION_SHORTCUT } from "../settings/defaults";

export interface ShortcutRecorderProps {
  value: string;
  onChange: (accelerator: string) => void;
}

export function ShortcutRecorder({ value, onChange }: ShortcutRecorderProps) {
  const { t } = useLocale();
  const [recording, setRecording] = useState(false);
  const [invalid, setInvalid] = useState(false);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (recording) button.current?.focus();
  }, [recording]);

  const stop = () => {
    setRecording(false);
    setInvalid(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!recording) return;
    // Every key belongs to the recording: none may switch views or reach the menu.
    event.preventDefault();
    event.stopPropagation();
    const bare = !event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey;
    if (event.key === "Escape" && bare) {
      stop();
      return;
    }
    const accelerator = acceleratorFromKeyEvent(event);
    if (accelerator === null) {
      setInvalid(true);
      return;
    }
    onChange(accelerator);
    stop();
  };

  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <button
          ref={button}
          type="button"
          data-testid="shortcut-recorder"
          onClick={() => {
            setRecording(true);
            setInvalid(false);
          }}
          onKeyDown={onKeyDown}
          onBlur={stop}
          className={joinClassNames(
            "focus-ring h-[2rem] flex-1 rounded-md border px-2 font-mono text-[12px] text-text-primary",
            recording ? "border-accent" : "border-border-subtle",
          )}
        >
          {recording ? t("settings.dictationShortcutRecording") : displayAccelerator(value)}
        </button>
        <Button
          variant="ghost"
          size="sm"
          // Keeps the focus on the recorder so Reset is not preceded by a blur that ends recording.
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => {
            onChange(DEFAULT_DICTATION_SHORTCUT);
            stop();
          }}
        >
          {t("settings.dictationShortcutReset")}
        </Button>
      </div>
      {invalid && <p className="text-[11px] text-danger">{t("settings.dictationShortcutInvalid")}</p>}
    </div>
  );
}
