// The age and length of a library entry as the History and Notes lists show them.
import type { Translate } from "../i18n";

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const WEEK = 604_800;

// One formatter per language for every row: building one per call costs more than the formatting.
const shortDates = new Map<string, Intl.DateTimeFormat>();

function shortDate(language: string): Intl.DateTimeFormat {
  let format = shortDates.get(language);
  if (!format) {
    format = new Intl.DateTimeFormat(language || undefined, { dateStyle: "short" });
    shortDates.set(language, format);
  }
  return format;
}

/** "just now", "5m ago" ... in the interface language; from a week on the short date. */
export function formatListAge(createdAtUnixSec: number, t: Translate, language: string, nowMs = Date.now()): string {
  const age = nowMs / 1000 - createdAtUnixSec;
  if (age < MINUTE) return t("list.justNow");
  if (age < HOUR) return t("list.minutesAgo", { count: Math.floor(age / MINUTE) });
  if (age < DAY) return t("list.hoursAgo", { count: Math.floor(age / HOUR) });
  if (age < WEEK) return t("list.daysAgo", { count: Math.floor(age / DAY) });
  return shortDate(language).format(new Date(createdAtUnixSec * 1000));
}

/** "42s", "1m 5s", "1h 2m": the same units in every language. */
export function formatListDuration(durationMs: number): string {
  const total = Math.floor(durationMs / 1000 + 0.5);
  const hours = Math.floor(total / HOUR);
  const minutes = Math.floor((total % HOUR) / MINUTE);
  const seconds = total % MINUTE;
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${seconds}s`;
  return `${seconds}s`;
}
