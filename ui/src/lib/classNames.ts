import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The stylesheet's own transition durations ("duration-fast", "duration-base") are names, not
// numbers, so the merger must be told they conflict with each other and with numeric ones.
// Colours, radii, fonts and easings of the theme already fit its default scales.
const mergeClasses = extendTailwindMerge({
  extend: {
    classGroups: {
      duration: [{ duration: ["fast", "base"] }],
    },
  },
});

/** Joins class names; of two conflicting utility classes the later one wins. */
export function joinClassNames(...parts: ClassValue[]): string {
  return mergeClasses(clsx(parts));
}
