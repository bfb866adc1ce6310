import { useId } from "react";

export interface SwitchProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  hint?: string;
}

export function Switch({ label, checked, onChange, hint }: SwitchProps) {
  const labelId = useId();
  return (
    <div>
      <div
        className="flex cursor-pointer items-center justify-between gap-3 text-[13px] text-text-body"
        onClick={() => onChange(!checked)}
      >
        <span id={labelId}>{label}</span>
        <button
          type="button"
          role="switch"
          aria-checked={checked}
          aria-labelledby={labelId}
          className={`focus-ring relative h-[1rem] w-[1.75rem] shrink-0 rounded-full transition-colors duration-fast ${
            checked ? "bg-accent" : "bg-[rgb(255_255_255/0.08)]"
          }`}
        >
          <span
            className={`absolute top-[0.125rem] h-[0.75rem] w-[0.75rem] rounded-full transition-all duration-fast ${
              checked ? "left-[0.875rem] bg-canvas" : "left-[0.125rem] bg-text-tertiary"
            }`}
          />
        </button>
      </div>
      {hint ? <p className="mt-1 text-[11px] text-text-tertiary">{hint}</p> : null}
    </div>
  );
}
