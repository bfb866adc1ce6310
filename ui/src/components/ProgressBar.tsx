import { joinClassNames } from "../lib/classNames";

export interface ProgressBarProps {
  value: number;
  ariaLabel?: string;
  className?: string;
}

export function ProgressBar({ value, ariaLabel, className }: ProgressBarProps) {
  const clamped = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  return (
    <div
      role="progressbar"
      aria-label={ariaLabel}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(clamped * 100)}
      className={joinClassNames("h-[0.125rem] w-full overflow-hidden rounded-full bg-[rgb(255_255_255/0.06)]", className)}
    >
      <div
        className="h-full rounded-full bg-accent transition-[width] duration-base"
        style={{ width: `${clamped * 100}%` }}
      />
    </div>
  );
}
