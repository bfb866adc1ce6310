// The popover that shifts every time of the transcript at once.
import { Clock } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import { Button } from "../components/Button";
import { joinClassNames } from "../lib/classNames";
import { useOutsidePress } from "./useOutsidePress";

export interface TimestampToolsProps {
  open: boolean;
  offsetText: string;
  onToggle: () => void;
  onClose: () => void;
  onOffsetText: (text: string) => void;
  onApply: () => void;
  onStartAtZero: () => void;
}

export function TimestampTools(props: TimestampToolsProps) {
  const button = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  useOutsidePress(props.open, [button, popover], props.onClose);
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") props.onApply();
    if (event.key === "Escape") {
      event.stopPropagation();
      props.onClose();
    }
  };
  return (
    <div className="relative">
      <button
        ref={button}
        type="button"
        aria-label="Timestamp tools"
        onClick={props.onToggle}
        className={joinClassNames(
          "focus-ring inline-flex h-[1.5rem] items-center gap-1 rounded-md border px-2 text-[11px]",
          props.open ? "border-accent text-accent" : "border-border-subtle text-text-secondary",
        )}
      >
        <Clock size={12} /> Timestamps
      </button>
      {props.open && (
        <div
          ref={popover}
          data-testid="timestamp-tools"
          className="absolute right-0 top-full z-20 mt-1 flex w-[280px] flex-col gap-2 rounded-md border border-border-subtle bg-elevated p-3 text-[12px]"
        >
          <p className="font-medium text-text-primary">Shift all timestamps</p>
          <p className="text-text-tertiary">
            Use a positive or negative offset like <code className="font-mono">2.5</code> or{" "}
            <code className="font-mono">-00:00:02.500</code>.
          </p>
          <input
            data-testid="shift-offset"
            className="rounded border border-border-subtle bg-transparent px-2 py-1 font-mono"
            placeholder="e.g. -00:00:05.000"
            value={props.offsetText}
            onChange={(event) => props.onOffsetText(event.target.value)}
            onKeyDown={onKey}
          />
          <div className="flex justify-between">
            <Button size="sm" variant="secondary" onClick={props.onStartAtZero}>
              Start at 00:00
            </Button>
            <Button size="sm" variant="primary" onClick={props.onApply}>
              Apply
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
