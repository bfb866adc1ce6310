// The transcript as WebVTT for the video element's subtitle track.
import type { Segment } from "../lib/core";
import { formatTimestamp } from "./time";

const MIN_CUE_MS = 10;

/**
 * A cue's text: line ends made LF, "-->" made "->", blank lines inside collapsed (a blank line ends a
 * cue and would drop the rest), and &, <, > escaped so that markup in a transcript shows as text.
 */
export function cueText(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .replaceAll("-->", "->")
    .trim()
    .replace(/\n[ \t]*(?:\n[ \t]*)+/g, "\n")
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;");
}

export function buildWebVtt(segments: readonly Segment[]): string {
  const cues = segments
    .filter((segment) => segment.text.trim() !== "")
    .map((segment, index) => {
      const end = Math.max(segment.endMs, segment.startMs + MIN_CUE_MS);
      return `${index + 1}\n${formatTimestamp(segment.startMs)} --> ${formatTimestamp(end)}\n${cueText(segment.text)}`;
    });
  return `WEBVTT\n\n${cues.join("\n\n")}\n`;
}

/**
 * Brings the cues of a loaded subtitle track from `shown` to `next` in place, when only texts changed
 * and every segment keeps whether it has a cue (so the numbering stands): an edit then costs one cue,
 * not a new track of every segment. False when the track must be built anew.
 */
export function patchCueTexts(track: TextTrack | null | undefined, shown: readonly Segment[], next: readonly Segment[]): boolean {
  const cues = track?.cues;
  if (!cues || shown.length !== next.length) return false;
  const changed: { id: string; text: string }[] = [];
  let number = 0;
  for (let index = 0; index < next.length; index += 1) {
    const before = shown[index]!;
    const after = next[index]!;
    const hasCue = before.text.trim() !== "";
    if (hasCue) number += 1;
    if (before === after) continue;
    if (before.startMs !== after.startMs || before.endMs !== after.endMs || hasCue !== (after.text.trim() !== "")) return false;
    if (hasCue && before.text !== after.text) changed.push({ id: String(number), text: cueText(after.text) });
  }
  const found = changed.map((change) => cues.getCueById(change.id));
  if (found.some((cue) => !cue || !("text" in cue))) return false;
  found.forEach((cue, index) => ((cue as VTTCue).text = changed[index]!.text));
  return true;
}
