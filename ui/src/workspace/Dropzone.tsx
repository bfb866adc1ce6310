import { m, type Variants } from "motion/react";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import { errorText } from "../lib/errors";
import { useState, type KeyboardEvent } from "react";
import { acceptedMediaExtensions, isAcceptedMediaFile } from "../lib/media";
import { useCoreEvent } from "../lib/useCoreEvent";
import { joinClassNames } from "../lib/classNames";
import { chooseMediaFile } from "./mediaDialog";

export interface DropzoneProps {
  onFile: (path: string) => void;
  /** A recording runs above: a file taken now would replace the screen and drop it. */
  disabled?: boolean;
}

/** The first dropped path when it is a file the page takes; null otherwise. */
export function acceptedDrop(paths: readonly string[]): { path: string } | { rejected: true } | null {
  const first = paths[0];
  if (first === undefined) return null;
  return isAcceptedMediaFile(first) ? { path: first } : { rejected: true };
}

function WaveformMark({ active }: { active: boolean }) {
  const lines = [
    { y: 6.5, width: 1.1 },
    { y: 10, width: 1.3 },
    { y: 13.5, width: 1.6 },
    { y: 17, width: 1.3 },
    { y: 20.5, width: 1.1 },
  ];
  return (
    <svg width={56} height={56} viewBox="0 0 24 24" aria-hidden style={{ opacity: active ? 1 : 0.8 }}>
      <rect x={0} y={0} width={24} height={24} rx={6} fill="#F5A623" />
      {lines.map(({ y, width }) => (
        <path
          key={y}
          d={`M3 ${y} q2.25 -1.2 4.5 0 t4.5 0 t4.5 0 t4.5 0`}
          fill="none"
          stroke="#0A0B0D"
          strokeWidth={width}
          strokeLinecap="round"
        />
      ))}
      <circle cx={12} cy={13.5} r={2} fill="#F5A623" stroke="#0A0B0D" strokeWidth={1.3} />
      <circle cx={12} cy={13.5} r={0.6} fill="#0A0B0D" />
    </svg>
  );
}

// A rejected drop shakes the zone. Each rejection switches to the other of two equal variants, as
// animating to the variant already shown would not run again. (Declarative rather than animation
// controls, which would bring the animation engine into the first screen's script.)
const SHAKE = { x: [0, -6, 6, -6, 6, 0], transition: { duration: 0.3 } };
const SHAKE_VARIANTS: Variants = { shake: SHAKE, shakeAgain: SHAKE };

export function Dropzone({ onFile, disabled = false }: DropzoneProps) {
  const { t } = useLocale();
  const [dragging, setDragging] = useState(false);
  const [rejectedDrops, setRejectedDrops] = useState(0);

  useCoreEvent("murmelo://drag-enter", () => setDragging(!disabled));
  useCoreEvent("murmelo://drag-over", () => setDragging(!disabled));
  useCoreEvent("murmelo://drag-leave", () => setDragging(false));
  useCoreEvent("murmelo://drag-drop", ({ payload }) => {
    setDragging(false);
    if (disabled) return;
    const drop = acceptedDrop(Array.isArray(payload?.paths) ? payload.paths : []);
    if (drop === null) return;
    if ("rejected" in drop) {
      setRejectedDrops((count) => count + 1);
      return;
    }
    onFile(drop.path);
  });

  const browse = async () => {
    if (disabled) return;
    try {
      const path = await chooseMediaFile();
      if (path !== null) onFile(path);
    } catch (error) {
      console.error("[dialog]", error);
      showToast("error", errorText(t, error));
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      void browse();
    }
  };

  return (
    <m.div
      role="button"
      tabIndex={0}
      aria-label={t("dropzone.title")}
      data-testid="dropzone"
      aria-disabled={disabled || undefined}
      data-dragging={dragging ? "true" : "false"}
      variants={SHAKE_VARIANTS}
      animate={rejectedDrops === 0 ? undefined : rejectedDrops % 2 === 1 ? "shake" : "shakeAgain"}
      onClick={() => void browse()}
      onKeyDown={onKeyDown}
      className={joinClassNames(
        "focus-ring flex min-h-[12rem] flex-1 flex-col items-center justify-center gap-3 rounded-xl border border-dashed p-6 text-center transition-colors duration-base",
        disabled ? "cursor-default opacity-50" : "cursor-pointer",
        dragging ? "border-accent bg-accent-soft" : joinClassNames("border-border-strong", !disabled && "hover:bg-hover"),
      )}
    >
      <WaveformMark active={dragging} />
      <p className="text-[15px] font-medium text-text-primary">{t("dropzone.title")}</p>
      <p className="text-[13px] text-text-secondary">
        {t("dropzone.browsePrefix")} <span className="text-accent">{t("dropzone.browseLink")}</span>
      </p>
      <div className="flex flex-wrap justify-center gap-1.5">
        {acceptedMediaExtensions.map((extension) => (
          <span
            key={extension}
            className="rounded-sm border border-border-subtle px-1.5 py-0.5 font-mono text-[10px] uppercase text-text-tertiary"
          >
            {extension}
          </span>
        ))}
      </div>
    </m.div>
  );
}
