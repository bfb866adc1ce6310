import { AnimatePresence, m } from "motion/react";
import { useEntrance } from "../motion/MotionFeatures";
import { Check, ChevronDown } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { joinClassNames } from "../lib/classNames";
import { placeList, type ListPlacement } from "./selectPlacement";

export interface SelectOption {
  value: string;
  label: string;
  hint?: string;
}

export interface SelectProps {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  ariaLabel?: string;
  className?: string;
}

export function Select({ value, onChange, options, ariaLabel, className }: SelectProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const selected = options.find((option) => option.value === value);

  const place = useCallback(() => {
    if (trigger.current) setPlacement(placeList(trigger.current.getBoundingClientRect(), window.innerHeight));
  }, []);

  // The list's place is taken when it opens, in the same render, so a reopened list is never
  // drawn where it stood the last time.
  const toggle = () => {
    if (!open) place();
    setOpen(!open);
  };

  useEffect(() => {
    if (!open) return;
    const closeOnOutsidePress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!trigger.current?.contains(target) && !list.current?.contains(target)) setOpen(false);
    };
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    document.addEventListener("mousedown", closeOnOutsidePress);
    document.addEventListener("keydown", closeOnEscape);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("mousedown", closeOnOutsidePress);
      document.removeEventListener("keydown", closeOnEscape);
    };
  }, [open, place]);

  const offset = placement?.direction === "up" ? 4 : -4;
  const entrance = useEntrance({ opacity: 0, y: offset });

  return (
    <>
      <button
        ref={trigger}
        type="button"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={toggle}
        className={joinClassNames(
          "focus-ring flex h-[2rem] w-full items-center justify-between gap-2 rounded-md border border-border-subtle bg-surface px-[0.75rem] text-[13px] text-text-primary transition-colors duration-fast hover:border-border-strong",
          className,
        )}
      >
        <span className="truncate">{selected ? selected.label : "—"}</span>
        <ChevronDown size={14} className="shrink-0 text-text-tertiary" aria-hidden />
      </button>
      {createPortal(
        <AnimatePresence>
          {open && placement ? (
            <m.div
              ref={list}
              role="listbox"
              aria-label={ariaLabel}
              initial={entrance}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: offset }}
              transition={{ duration: 0.12, ease: [0.16, 1, 0.3, 1] }}
              style={{
                position: "fixed",
                zIndex: 220,
                top: placement.top,
                bottom: placement.bottom,
                left: placement.left,
                width: placement.width,
              }}
              className="max-h-[20rem] overflow-y-auto rounded-lg border border-border-subtle bg-elevated p-[0.25rem] shadow-2xl"
            >
              {options.map((option) => {
                const isSelected = option.value === value;
                return (
                  <button
                    key={option.value}
                    type="button"
                    role="option"
                    aria-selected={isSelected}
                    onClick={() => {
                      onChange(option.value);
                      setOpen(false);
                    }}
                    className={joinClassNames(
                      "flex w-full items-center justify-between gap-2 rounded-md px-[0.5rem] py-[0.375rem] text-left text-[13px]",
                      isSelected ? "bg-accent-soft text-accent" : "text-text-primary hover:bg-hover",
                    )}
                  >
                    <span className="min-w-0">
                      <span className="block truncate">{option.label}</span>
                      {option.hint ? (
                        <span className="block text-[11px] text-text-tertiary">{option.hint}</span>
                      ) : null}
                    </span>
                    {isSelected ? <Check size={14} className="shrink-0" aria-hidden /> : null}
                  </button>
                );
              })}
            </m.div>
          ) : null}
        </AnimatePresence>,
        document.body,
      )}
    </>
  );
}
