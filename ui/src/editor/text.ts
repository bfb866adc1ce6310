// Words, search hits and the copied text of a transcript.
import type { Segment, Speaker } from "../lib/core";

/** Words of a text: the pieces between runs of white space. */
export function countWords(text: string): number {
  return text.split(/\s+/).filter((piece) => piece !== "").length;
}

// Per segment object, which an edit replaces: after an edit only the edited segment is read again.
const wordsOf = new WeakMap<Segment, number>();
const lowerTextOf = new WeakMap<Segment, string>();

function cached<V>(cache: WeakMap<Segment, V>, segment: Segment, compute: (text: string) => V): V {
  let value = cache.get(segment);
  if (value === undefined) {
    value = compute(segment.text);
    cache.set(segment, value);
  }
  return value;
}

export function totalWords(segments: readonly Segment[]): number {
  let sum = 0;
  for (const segment of segments) sum += cached(wordsOf, segment, countWords);
  return sum;
}

export function lastEndMs(segments: readonly Segment[]): number {
  return segments.length > 0 ? segments[segments.length - 1]!.endMs : 0;
}

/** Positions of the segments holding the query; the query is matched untrimmed, without case. */
export function findMatches(segments: readonly Segment[], query: string): number[] {
  if (query.trim() === "") return [];
  const needle = query.toLowerCase();
  const hits: number[] = [];
  segments.forEach((segment, index) => {
    if (cached(lowerTextOf, segment, (text) => text.toLowerCase()).includes(needle)) hits.push(index);
  });
  return hits;
}

export interface TextPiece {
  text: string;
  marked: boolean;
}

/** The text cut into unmarked pieces and the query's occurrences, left to right, never overlapping. */
export function highlightPieces(text: string, query: string): TextPiece[] {
  if (query === "") return [{ text, marked: false }];
  const haystack = text.toLowerCase();
  const needle = query.toLowerCase();
  const pieces: TextPiece[] = [];
  let from = 0;
  for (;;) {
    const at = haystack.indexOf(needle, from);
    if (at < 0) break;
    if (at > from) pieces.push({ text: text.slice(from, at), marked: false });
    pieces.push({ text: text.slice(at, at + needle.length), marked: true });
    from = at + needle.length;
  }
  if (from < text.length) pieces.push({ text: text.slice(from), marked: false });
  return pieces;
}

/** The whole transcript as copied: "Name: text" where the speaker has a name, blank lines between. */
export function transcriptText(segments: readonly Segment[], speakers: readonly Speaker[]): string {
  return segments
    .map((segment) => {
      const speaker = speakers.find((entry) => entry.id === segment.speakerId);
      return speaker && speaker.name !== "" ? `${speaker.name}: ${segment.text}` : segment.text;
    })
    .join("\n\n");
}

export function wrapIndex(index: number, step: 1 | -1, count: number): number {
  return (index + step + count) % count;
}
