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
