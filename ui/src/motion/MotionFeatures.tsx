import { LazyMotion, type FeatureBundle, type LazyFeatureBundle } from "motion/react";
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

// The animation code is a chunk of its own, fetched once the first screen is committed, so the
// entry script stays small.
const loadMotionFeatures = () => import("./motionFeatures").then((module) => module.default);

// Until the features are there: no renderer either, so elements draw their state without animating.
const NO_FEATURES = {} as FeatureBundle;

// Whether elements can animate: false until the chunk is there, and for good when it cannot load.
const AnimationsReady = createContext(false);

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
  const [loaded, setLoaded] = useState<FeatureBundle | null>(() => (typeof features === "function" ? null : features));
  useEffect(() => {
    if (typeof features !== "function") return;
    let current = true;
    features().then(
      (bundle) => current && setLoaded(bundle),
      (error: unknown) => console.error("[motion] animations unavailable:", error),
    );
    return () => {
      current = false;
    };
  }, [features]);
  return (
    <AnimationsReady.Provider value={loaded !== null}>
      <LazyMotion features={loaded ?? NO_FEATURES} strict>
        {children}
      </LazyMotion>
    </AnimationsReady.Provider>
  );
}

/**
 * An entering element's first state, from which it animates in. Without animations (their chunk not
 * there yet, or not loadable) an element would stay in that state, often invisible: it shows at
 * once in its final state instead.
 */
export function useEntrance<T>(initial: T): T | false {
  return useContext(AnimationsReady) ? initial : false;
}
