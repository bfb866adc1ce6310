// Which way a transcript's media plays, decided from its name and what previews exist.
import type { Segment } from "../lib/core";
import { isVideoFile } from "../lib/media";

const REMUX_FIRST = ["avi", "mkv", "wmv", "mpg", "mpeg", "flv"];

export function needsRemuxFirst(name: string): boolean {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && REMUX_FIRST.includes(name.slice(dot + 1).toLowerCase());
}

export interface MediaFacts {
  filePath: string;
  fileName: string;
  isVoiceNote: boolean;
  audioPreview: string | null;
  videoPreview: string | null;
  directVideoFailed: boolean;
}

export interface PlaybackSources {
  isVideo: boolean;
  remuxFirst: boolean;
  videoSource: string | null;
  audioSource: string;
  videoMode: boolean;
  fullTrack: boolean;
}

export function playbackSources(facts: MediaFacts): PlaybackSources {
  const name = facts.fileName || facts.filePath;
  const isVideo = !facts.isVoiceNote && isVideoFile(name);
  const remuxFirst = isVideo && needsRemuxFirst(name);
  const videoSource = !isVideo
    ? null
    : (facts.videoPreview ?? (remuxFirst || facts.directVideoFailed ? null : facts.filePath));
  return {
    isVideo,
    remuxFirst,
    videoSource,
    audioSource: facts.audioPreview ?? videoSource ?? facts.filePath,
    videoMode: isVideo && videoSource !== null,
    fullTrack: facts.isVoiceNote || (isVideo && videoSource === null),
  };
}

// The highest start so far at each position, per segment array: it rises, so the first segment
// starting after the position is found by halving, and a list left unsorted by a timing edit still
// gives what a walk from the first segment gives.
const startCeilings = new WeakMap<readonly Segment[], Float64Array>();

function ceilingsOf(segments: readonly Segment[]): Float64Array {
  let ceilings = startCeilings.get(segments);
  if (!ceilings) {
    ceilings = new Float64Array(segments.length);
    let highest = -Infinity;
    segments.forEach((segment, index) => {
      highest = Math.max(highest, segment.startMs);
      ceilings![index] = highest;
    });
    startCeilings.set(segments, ceilings);
  }
  return ceilings;
}

/** The segment being heard: the last one starting at or before the position, -1 before the first. */
export function activePosition(segments: readonly Segment[], positionMs: number): number {
  const ceilings = ceilingsOf(segments);
  let low = 0;
  let high = ceilings.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (ceilings[middle]! > positionMs) high = middle;
    else low = middle + 1;
  }
  return low - 1;
}
