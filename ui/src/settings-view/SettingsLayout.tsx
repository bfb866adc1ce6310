import type { ReactNode } from "react";
import { Switch } from "../components/Switch";
import { joinClassNames } from "../lib/classNames";

export function SettingsSection({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-[10px] font-medium uppercase tracking-[0.05em] text-text-tertiary">{caption}</h2>
      <div className="divide-y divide-border-hairline rounded-lg border border-border-subtle">{children}</div>
    </section>
  );
}

export function SettingsRow({ label, hint, children }: { label: string; hint?: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col gap-1 px-3 py-2.5">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <span className="text-[13px] text-text-body">{label}</span>
        {children !== undefined && <div className="w-full sm:w-[260px]">{children}</div>}
      </div>
      {hint && <p className="text-[11px] text-text-tertiary">{hint}</p>}
    </div>
  );
}

export function SettingsToggle(props: { label: string; hint: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="px-3 py-2.5">
      <Switch {...props} />
    </div>
  );
}

export interface Segment<T extends string> {
  value: T;
  label: string;
}

/** A row of buttons of which one is chosen. */
export function SegmentedControl<T extends string>(props: {
  label: string;
  value: T;
  segments: Segment<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <div role="group" aria-label={props.label} className="flex rounded-md border border-border-subtle p-0.5">
      {props.segments.map((segment) => (
        <button
          key={segment.value}
          type="button"
          aria-pressed={segment.value === props.value}
          onClick={() => props.onChange(segment.value)}
          className={joinClassNames(
            "focus-ring flex-1 rounded-sm px-2 py-1 text-[12px]",
            segment.value === props.value ? "bg-accent-medium text-accent" : "text-text-secondary hover:bg-hover",
          )}
        >
          {segment.label}
        </button>
      ))}
    </div>
  );
}
