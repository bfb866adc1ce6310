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

/** The segment being heard: the last one starting at or before the position, -1 before the first. */
export function activePosition(segments: readonly Segment[], positionMs: number): number {
  let active = -1;
  for (let index = 0; index < segments.length; index += 1) {
    if (segments[index]!.startMs > positionMs) break;
    active = index;
  }
  return active;
}
