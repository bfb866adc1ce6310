import { AnimatePresence, m } from "motion/react";
import { useEntrance } from "../motion/MotionFeatures";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { joinClassNames } from "../lib/classNames";

export interface TooltipProps {
  content: ReactNode;
  delay?: number;
  /** Only "right" is drawn; the property exists so callers say where they expect it. */
  side?: "right";
  className?: string;
  children: ReactNode;
}

export function Tooltip({ content, delay = 400, className, children }: TooltipProps) {
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const start = () => {
    cancel();
    timer.current = setTimeout(() => setVisible(true), delay);
  };
  const hide = () => {
    cancel();
    setVisible(false);
  };

  useEffect(() => cancel, []);

  const entrance = useEntrance({ opacity: 0, x: -4 });
  return (
    <span
      className={joinClassNames("relative inline-flex", className)}
      onPointerEnter={start}
      onPointerLeave={hide}
      onFocus={start}
      onBlur={hide}
    >
      {children}
      <AnimatePresence>
        {visible ? (
          <m.span
            role="tooltip"
            initial={entrance}
            animate={{ opacity: 1, x: 0 }}
            exit={{ opacity: 0, x: -4 }}
            transition={{ duration: 0.12 }}
            className="pointer-events-none absolute top-1/2 left-full z-50 ml-[0.5rem] -translate-y-1/2 whitespace-nowrap rounded-md border border-border-subtle bg-elevated px-[0.5rem] py-[0.25rem] text-[11px] text-text-primary shadow-lg"
          >
            {content}
          </m.span>
        ) : null}
      </AnimatePresence>
    </span>
  );
}
