// Words, search hits and the copied text of a transcript.
import type { Segment, Speaker } from "../lib/core";

const WHITE_SPACE = /\s/;

// Ascii is decided by its code; any other character by the same white space as a split at /\s+/.
function isWhiteSpace(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  if (code < 128) return code === 32 || (code >= 9 && code <= 13);
  return WHITE_SPACE.test(text[at]!);
}

/**
 * Words of a text: the pieces between runs of white space. Counted in one pass without building the
 * pieces, which a transcript of 10,000 segments feels when it opens.
 */
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let at = 0; at < text.length; at++) {
    if (isWhiteSpace(text, at)) inWord = false;
    else if (!inWord) {
      inWord = true;
      words++;
    }
  }
  return words;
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

// Sigma has two lower-case forms, "ς" at a word's end and "σ" elsewhere, and a capital "Σ" lowers
// to either by its neighbours. Searching folds both to "σ", after lowering, so that every form of
// it matches every other; the fold keeps each character's length.
const FINAL_SIGMA = "\u03c2";
const SIGMA = "\u03c3";
const foldSigma = (lower: string) => (lower.includes(FINAL_SIGMA) ? lower.replaceAll(FINAL_SIGMA, SIGMA) : lower);

/**
 * A text lower-cased one character at a time, with, for each of its code units, where the character
 * it came from starts in the original. Lower-casing can change a character's length ("İ" becomes
 * two code units), so positions found in the lower-cased text are mapped back through `origin`,
 * which ends with the original's length.
 */
interface FoldedText {
  lower: string;
  origin: number[];
}

function foldCase(text: string): FoldedText {
  let lower = "";
  const origin: number[] = [];
  let at = 0;
  for (const character of text) {
    const folded = character.toLowerCase();
    for (let unit = 0; unit < folded.length; unit++) origin.push(at);
    lower += folded;
    at += character.length;
  }
  origin.push(text.length);
  return { lower: foldSigma(lower), origin };
}

// Lowering the whole text at once differs from one character at a time only in the sigma, which the
// fold evens out; it is many times faster, which the first key of a search over thousands of
// segments feels.
const lowerCased = (text: string) => foldSigma(text.toLowerCase());

/** Positions of the segments holding the query; the query is matched untrimmed, without case. */
export function findMatches(segments: readonly Segment[], query: string): number[] {
  if (query.trim() === "") return [];
  const needle = lowerCased(query);
  const hits: number[] = [];
  segments.forEach((segment, index) => {
    if (cached(lowerTextOf, segment, lowerCased).includes(needle)) hits.push(index);
  });
  return hits;
}

export interface TextPiece {
  text: string;
  marked: boolean;
}

/** Where the original character holding folded position `end - 1` ends: a hit never splits a character. */
function originalEnd(origin: readonly number[], end: number): number {
  let next = end;
  while (origin[next] === origin[end - 1]) next++;
  return origin[next]!;
}

/** The text cut into unmarked pieces and the query's occurrences, left to right, never overlapping. */
export function highlightPieces(text: string, query: string): TextPiece[] {
  if (query === "") return [{ text, marked: false }];
  const { lower, origin } = foldCase(text);
  const needle = lowerCased(query);
  const pieces: TextPiece[] = [];
  let from = 0;
  let searchFrom = 0;
  for (;;) {
    const at = lower.indexOf(needle, searchFrom);
    if (at < 0) break;
    const start = Math.max(origin[at]!, from);
    const end = originalEnd(origin, at + needle.length);
    if (start > from) pieces.push({ text: text.slice(from, start), marked: false });
    pieces.push({ text: text.slice(start, end), marked: true });
    from = end;
    searchFrom = at + needle.length;
    while (origin[searchFrom] !== undefined && origin[searchFrom]! < from) searchFrom++;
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
