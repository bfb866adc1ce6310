import type { ReactNode } from "react";
import { MotionFeatures } from "../motion/MotionFeatures";
import motionFeatures from "../motion/motionFeatures";

/** The page's animation features handed over at once, so a test sees animations from its first render. */
export function MotionForTests({ children }: { children: ReactNode }) {
  return <MotionFeatures features={motionFeatures}>{children}</MotionFeatures>;
}
