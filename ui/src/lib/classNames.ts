import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names; of two conflicting utility classes the later one wins. */
export function joinClassNames(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
