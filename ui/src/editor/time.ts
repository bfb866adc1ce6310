// Clock texts of a transcript and the times a user types into the editor.
import type { Segment } from "../lib/core";

const two = (n: number) => String(n).padStart(2, "0");

/** Whole seconds, halves up: "MM:SS", or "HH:MM:SS" from one hour on. */
export function formatClock(ms: number): string {
  const total = Math.round(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${two(hours)}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

/** "HH:MM:SS.mmm"; hours are not wrapped at a day and negative times read as zero. */
export function formatTimestamp(ms: number): string {
  const value = Math.max(0, Math.floor(ms));
  const totalSeconds = Math.floor(value / 1000);
  const hours = Math.floor(totalSeconds / 3600);
  const minutes = Math.floor((totalSeconds % 3600) / 60);
  const seconds = totalSeconds % 60;
  return `${two(hours)}:${two(minutes)}:${two(seconds)}.${String(value % 1000).padStart(3, "0")}`;
}

const CLOCK_FORM = /^(?:(\d+):)?(\d{1,2}):(\d{2})(?:[.,](\d{1,3}))?$/;
const SECONDS_FORM = /^(\d+)(?:[.,](\d{1,3}))?$/;

function fractionMs(fraction: string | undefined): number {
  return fraction === undefined ? 0 : Number(fraction.padEnd(3, "0"));
}

/** A time typed as [H:]MM:SS[.mmm] or as seconds[.mmm], in milliseconds; null when unreadable. */
export function parseTimestampOffset(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const clock = CLOCK_FORM.exec(trimmed);
  if (clock) {
    const hours = clock[1] === undefined ? 0 : Number(clock[1]);
    const minutes = Number(clock[2]);
    const seconds = Number(clock[3]);
    if (minutes >= 60 || seconds >= 60) return null;
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + fractionMs(clock[4]);
  }
  const plain = SECONDS_FORM.exec(trimmed);
  if (plain) return Number(plain[1]) * 1000 + fractionMs(plain[2]);
  return null;
}

/** A shift typed with an optional sign in front; null when unreadable. */
export function parseSignedOffset(text: string): number | null {
  const trimmed = text.trim();
  const negative = trimmed.startsWith("-");
  const unsigned = trimmed.startsWith("-") || trimmed.startsWith("+") ? trimmed.slice(1) : trimmed;
  const value = parseTimestampOffset(unsigned);
  if (value === null) return null;
  return negative ? -value : value;
}

export function shiftSegments(segments: readonly Segment[], offsetMs: number): Segment[] {
  return segments.map((segment) => ({
    ...segment,
    startMs: segment.startMs + offsetMs,
    endMs: segment.endMs + offsetMs,
  }));
}

export type TimingCheck = { ok: true; startMs: number; endMs: number } | { ok: false; error: string };

/** The row's two time fields, checked as the row saves them. */
export function checkTiming(startText: string, endText: string): TimingCheck {
  const startMs = parseTimestampOffset(startText);
  const endMs = parseTimestampOffset(endText);
  if (startMs === null || endMs === null) return { ok: false, error: "Use HH:MM:SS.mmm" };
  if (startMs < 0 || endMs <= startMs) return { ok: false, error: "End must be after start" };
  return { ok: true, startMs, endMs };
}
