// The dictation HUD page: a pill showing the state the core sends, which fades out and hides its own
// window after a final state.
import { useEffect, useRef, useState } from "react";
import { emit } from "../lib/bridge";
import { listenCore, type DictationHudState } from "../lib/core";
import { currentWindow } from "../lib/host";
import { useLocale } from "../i18n";

const FADE_AFTER_FINAL_MS = 1200;
const HIDE_AFTER_FINAL_MS = 1450;
const HIDE_AFTER_HIDDEN_MS = 180;

/** When a state fades the pill and hides the window; null for states that stay. */
function timersFor(kind: string): { fade: number; hide: number } | null {
  if (kind === "done" || kind === "error") return { fade: FADE_AFTER_FINAL_MS, hide: HIDE_AFTER_FINAL_MS };
  if (kind === "hidden") return { fade: 0, hide: HIDE_AFTER_HIDDEN_MS };
  return null;
}

function announce(event: "hud:alive" | "hud:got", payload: object): void {
  emit(event, payload).catch(() => undefined);
}

export function DictationHudView() {
  const [state, setState] = useState<DictationHudState>({ kind: "recording" });
  const [shown, setShown] = useState(true);
  const timers = useRef<number[]>([]);

  useEffect(() => {
    const label = currentWindow.label();
    let active = true;
    let unlisten: (() => void) | null = null;
    const cancelTimers = () => {
      timers.current.forEach((timer) => window.clearTimeout(timer));
      timers.current = [];
    };
    announce("hud:alive", { label });
    listenCore("dictation:state", ({ payload }) => {
      announce("hud:got", { label, kind: payload?.kind });
      cancelTimers();
      setShown(true);
      setState(payload);
      const final = timersFor(payload?.kind);
      if (final) {
        timers.current = [
          window.setTimeout(() => setShown(false), final.fade),
          window.setTimeout(() => void currentWindow.hide().catch(() => undefined), final.hide),
        ];
      }
    }).then(
      (fn) => {
        if (!active) return fn();
        unlisten = fn;
        announce("hud:alive", { label });
      },
      () => undefined,
    );
    return () => {
      active = false;
      cancelTimers();
      unlisten?.();
    };
  }, []);

  return (
    <div data-view="hud" className="pointer-events-none flex h-screen w-screen items-center justify-center">
      <div
        data-testid="hud-pill"
        data-kind={state.kind}
        data-shown={shown}
        className="flex items-center gap-[0.625rem] rounded-full bg-[#0A0B0D] px-[1rem] py-[0.5rem] text-[12px] font-medium text-white shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)] ring-1 ring-[rgb(255_255_255/0.1)] transition-all duration-200 ease-[cubic-bezier(.4,0,.2,1)]"
        style={shown ? { opacity: 1 } : { opacity: 0, transform: "translateY(0.25rem)" }}
      >
        <PillContent state={state} />
      </div>
    </div>
  );
}

const CLIPPED = "max-w-[230px] overflow-hidden text-ellipsis whitespace-nowrap";

function PillContent({ state }: { state: DictationHudState }) {
  const { t } = useLocale();
  switch (state.kind) {
    case "recording":
      return (
        <>
          <span className="relative flex h-[0.5rem] w-[0.5rem]" aria-hidden>
            <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-[rgb(239_68_68)] opacity-75" />
            <span className="relative inline-flex h-[0.5rem] w-[0.5rem] rounded-full bg-[rgb(239_68_68)]" />
          </span>
          <span>{t("dictation.hudRecording")}</span>
        </>
      );
    case "transcribing":
      return (
        <>
          <span
            aria-hidden
            className="h-[0.625rem] w-[0.625rem] animate-spin rounded-full border-[1.5px] border-[rgb(255_255_255/0.3)] border-t-[rgb(251_191_36)] [animation-timing-function:linear]"
          />
          <span>{t("dictation.hudTranscribing")}</span>
        </>
      );
    case "done":
      return (
        <>
          <span
            aria-hidden
            className="flex h-[0.75rem] w-[0.75rem] items-center justify-center rounded-full bg-[rgb(16_185_129)]"
          >
            <svg width="8" height="8" viewBox="0 0 12 12" fill="none">
              <path
                d="M2 6.5l2.5 2.5L10 3.5"
                stroke="#0A0B0D"
                strokeWidth="2"
                strokeLinecap="round"
                strokeLinejoin="round"
              />
            </svg>
          </span>
          <span className={CLIPPED}>{state.preview || t("dictation.hudDone")}</span>
        </>
      );
    case "error":
      return (
        <>
          <span
            aria-hidden
            className="flex h-[0.75rem] w-[0.75rem] items-center justify-center rounded-full bg-[rgb(239_68_68)] text-[9px] font-bold text-[#0A0B0D]"
          >
            !
          </span>
          <span className={CLIPPED}>{state.message}</span>
        </>
      );
    case "hidden":
      return <span>·</span>;
    default:
      return null;
  }
}
