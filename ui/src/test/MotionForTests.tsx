import { LazyMotion } from "motion/react";
import type { ReactNode } from "react";
import motionFeatures from "../motion/motionFeatures";

/** The page's animation features handed over at once, so a test sees animations from its first render. */
export function MotionForTests({ children }: { children: ReactNode }) {
  return (
    <LazyMotion features={motionFeatures} strict>
      {children}
    </LazyMotion>
  );
}
