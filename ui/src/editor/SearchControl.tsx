// The transcript's search: a button while closed, the field with its counter and arrows while open.
import { ChevronDown, ChevronUp, Search, X } from "lucide-react";
import type { KeyboardEvent, RefObject } from "react";

export interface SearchControlProps {
  open: boolean;
  query: string;
  activeIndex: number;
  matchCount: number;
  fieldRef: RefObject<HTMLInputElement | null>;
  onOpen: () => void;
  onClose: () => void;
  onQuery: (query: string) => void;
  onStep: (step: 1 | -1) => void;
}

export function counterText(query: string, activeIndex: number, matchCount: number): string {
  if (query === "") return "";
  if (matchCount === 0) return "0";
  return `${activeIndex + 1}/${matchCount}`;
}

export function SearchControl({
  open,
  query,
  activeIndex,
  matchCount,
  fieldRef,
  onOpen,
  onClose,
  onQuery,
  onStep,
}: SearchControlProps) {
  if (!open) {
    return (
      <button
        type="button"
        aria-label="Search"
        onClick={onOpen}
        className="focus-ring inline-flex h-[1.5rem] items-center gap-1 rounded-md border border-border-subtle px-2 text-[11px] text-text-secondary"
      >
        <Search size={12} /> Ctrl+F
      </button>
    );
  }
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && matchCount > 0) {
      event.preventDefault();
      onStep(event.shiftKey ? -1 : 1);
    }
  };
  return (
    <div className="flex h-[1.75rem] items-center gap-1 rounded-md border border-border-subtle px-2 text-[11px]">
      <Search size={12} />
      <input
        ref={fieldRef}
        data-testid="search-field"
        placeholder="Search transcript"
        className="w-[11rem] bg-transparent outline-none"
        value={query}
        onChange={(event) => onQuery(event.target.value)}
        onKeyDown={onKey}
      />
      <span data-testid="search-counter" className="tabular-nums text-text-tertiary">
        {counterText(query, activeIndex, matchCount)}
      </span>
      <button type="button" aria-label="Previous match" disabled={matchCount === 0} onClick={() => onStep(-1)}>
        <ChevronUp size={12} />
      </button>
      <button type="button" aria-label="Next match" disabled={matchCount === 0} onClick={() => onStep(1)}>
        <ChevronDown size={12} />
      </button>
      <button type="button" aria-label="Close search" onClick={onClose}>
        <X size={12} />
      </button>
    </div>
  );
}
