// A speaker's pill: click to assign, double-click to rename, the cross deletes.
import { X } from "lucide-react";
import { useEffect, useEffectEvent, useRef, useState, type KeyboardEvent } from "react";
import type { Speaker } from "../lib/core";
import { joinClassNames } from "../lib/classNames";

export interface SpeakerChipProps {
  speaker: Speaker;
  active: boolean;
  editing: boolean;
  onActivate: () => void;
  onStartRename: () => void;
  onCommitRename: (name: string) => void;
  onCancelRename: () => void;
  onDelete: () => void;
}

export function SpeakerChip({ speaker, active, editing, ...actions }: SpeakerChipProps) {
  const [name, setName] = useState(speaker.name);
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);

  useEffect(() => {
    if (!editing) return;
    done.current = false;
    const frame = requestAnimationFrame(() => field.current?.select());
    return () => cancelAnimationFrame(frame);
  }, [editing]);

  const startRename = () => {
    setName(speaker.name);
    actions.onStartRename();
  };
  const commit = () => {
    if (done.current) return;
    done.current = true;
    actions.onCommitRename(name);
  };
  // A name field removed with the editor gets no blur: a changed name is saved as a blur would.
  const commitOnLeave = useEffectEvent(() => {
    const typed = name.trim();
    if (editing && typed !== "" && typed !== speaker.name) commit();
  });
  useEffect(() => () => commitOnLeave(), []);
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === "Enter") commit();
    if (event.key === "Escape") {
      done.current = true;
      actions.onCancelRename();
    }
  };

  return (
    <span
      data-testid="speaker-chip"
      data-active={active || undefined}
      className={joinClassNames(
        "group inline-flex h-[1.5rem] items-center gap-1.5 rounded-full border px-2 text-[12px]",
        active ? "border-accent bg-accent-medium" : "border-border-subtle",
      )}
    >
      <span className="h-2 w-2 rounded-full" style={{ background: speaker.color }} />
      {editing ? (
        <input
          ref={field}
          aria-label="Speaker name"
          className="w-[5rem] bg-transparent outline-none"
          value={name}
          autoFocus
          onChange={(event) => setName(event.target.value)}
          onKeyDown={onFieldKey}
          onBlur={commit}
        />
      ) : (
        <button
          type="button"
          title="Click to assign. Double-click to rename."
          className="focus-ring"
          onClick={actions.onActivate}
          onDoubleClick={startRename}
        >
          {speaker.name}
        </button>
      )}
      <button
        type="button"
        aria-label="Delete"
        className="hidden group-hover:inline"
        onClick={(event) => {
          event.stopPropagation();
          actions.onDelete();
        }}
      >
        <X size={10} />
      </button>
    </span>
  );
}
