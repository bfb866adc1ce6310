import { LazyMotion, type FeatureBundle, type LazyFeatureBundle } from "motion/react";
import type { ReactNode } from "react";

// The animation code is a chunk of its own, fetched once the first screen is committed, so the
// entry script stays small. Until it arrives, `m` elements show their first state unanimated.
const loadMotionFeatures = () => import("./motionFeatures").then((module) => module.default);

interface MotionFeaturesProps {
  children: ReactNode;
  /** The features themselves, or how to load them (by default, the chunk above). */
  features?: FeatureBundle | LazyFeatureBundle;
}

/**
 * Gives every `m` element below it its animations. `strict`: a `motion` element would bring the
 * whole library back into the entry script, so one fails loudly.
 */
export function MotionFeatures({ children, features = loadMotionFeatures }: MotionFeaturesProps) {
  return (
    <LazyMotion features={features} strict>
      {children}
    </LazyMotion>
  );
}
