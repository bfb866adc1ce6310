// New segment arrays for each edit: the changed element is a changed copy, all others are shared.
import type { Segment } from "../lib/core";

function replaceAt(segments: readonly Segment[], idx: number, change: Partial<Segment>): Segment[] {
  return segments.map((segment, index) => (index === idx ? { ...segment, ...change } : segment));
}

export function withText(segments: readonly Segment[], idx: number, text: string): Segment[] {
  return replaceAt(segments, idx, { text });
}

export function withTiming(segments: readonly Segment[], idx: number, startMs: number, endMs: number): Segment[] {
  return replaceAt(segments, idx, { startMs, endMs });
}

export function withSpeaker(segments: readonly Segment[], idx: number, speakerId: number | null): Segment[] {
  return replaceAt(segments, idx, { speakerId });
}

/** The library deletes by start time, so every segment starting then goes. */
export function withoutStart(segments: readonly Segment[], startMs: number): Segment[] {
  return segments.filter((segment) => segment.startMs !== startMs);
}

export function withoutSpeaker(segments: readonly Segment[], speakerId: number): Segment[] {
  return segments.map((segment) => (segment.speakerId === speakerId ? { ...segment, speakerId: null } : segment));
}

/** The text a row saves: trimmed, or null when it is empty or only changes white space at the ends. */
export function editedText(current: string, typed: string): string | null {
  const trimmed = typed.trim();
  return trimmed !== "" && trimmed !== current.trim() ? trimmed : null;
}

/**
 * Shows a change at once and sends it; when the library refuses, the list from before the change comes
 * back (also undoing whatever changed meanwhile) and the refusal is handed on.
 */
export async function applyOrRollBack(
  previous: Segment[],
  next: Segment[],
  show: (segments: Segment[]) => void,
  send: () => Promise<void>,
): Promise<{ ok: true } | { ok: false; error: unknown }> {
  show(next);
  try {
    await send();
    return { ok: true };
  } catch (error) {
    show(previous);
    return { ok: false, error };
  }
}
