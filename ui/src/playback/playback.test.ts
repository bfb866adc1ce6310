import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Segment } from "../lib/core";
import { activePosition, playbackSources, type MediaFacts } from "./mediaKinds";
import { seekTarget } from "./PlayerBar";
import { SegmentPlayer, TrackPlayer } from "./players";

/** A media element that plays only as far as the test moves its clock. */
class FakeAudio extends EventTarget {
  preload = "";
  src = "";
  paused = true;
  currentTime = 0;
  duration = NaN;
  refusePlay = false;
  load = vi.fn();
  removeAttribute = vi.fn();
  pause() {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event("pause"));
  }
  play() {
    if (this.refusePlay) return Promise.reject(new Error("NotAllowedError"));
    this.paused = false;
    this.dispatchEvent(new Event("play"));
    return Promise.resolve();
  }
  fire(event: string) {
    this.dispatchEvent(new Event(event));
  }
}

let audio: FakeAudio;
const factory = () => audio as unknown as HTMLAudioElement;
beforeEach(() => {
  vi.useFakeTimers();
  audio = new FakeAudio();
});
afterEach(() => vi.useRealTimers());

describe("SegmentPlayer", () => {
  it("waits for the metadata, plays from the start and stops 0.4 s after the end", async () => {
    const player = new SegmentPlayer("/m/a.wav", () => {}, factory);
    const playing = player.playSegment(0, 1000, 2000);
    audio.duration = 10;
    audio.fire("loadedmetadata");
    await playing;
    expect(audio.currentTime).toBe(1);
    expect(player.playingIdx).toBe(0);
    audio.currentTime = 2.3;
    vi.advanceTimersByTime(100);
    expect(player.playingIdx).toBe(0);
    audio.currentTime = 2.4;
    vi.advanceTimersByTime(100);
    expect(player.playingIdx).toBeNull();
    expect(audio.paused).toBe(true);
  });

  it("stops when the playing segment is pressed again, and when the web view refuses to play", async () => {
    const player = new SegmentPlayer("/m/a.wav", () => {}, factory);
    audio.fire("loadedmetadata");
    await player.playSegment(3, 0, 500);
    await player.playSegment(3, 0, 500);
    expect(player.playingIdx).toBeNull();
    audio.refusePlay = true;
    await player.playSegment(4, 0, 500);
    expect(player.playingIdx).toBeNull();
  });

  it("plays nothing from a source that failed to load", async () => {
    const player = new SegmentPlayer("/m/a.wav", () => {}, factory);
    audio.fire("error");
    await player.playSegment(0, 0, 500);
    expect(player.playingIdx).toBeNull();
    expect(audio.paused).toBe(true);
  });
});

describe("TrackPlayer", () => {
  it("follows the element's duration, position and end", async () => {
    const changes = vi.fn();
    const player = new TrackPlayer("/m/a.wav", changes, factory);
    audio.duration = 12.3456;
    audio.fire("loadedmetadata");
    expect(player.durationMs).toBe(12346);
    player.toggle();
    expect(player.playing).toBe(true);
    audio.currentTime = 4.2;
    vi.advanceTimersByTime(80);
    expect(player.currentMs).toBe(4200);
    audio.fire("ended");
    expect(player.playing).toBe(false);
    expect(player.currentMs).toBe(12346);
    player.seek(-500);
    expect(audio.currentTime).toBe(0);
    expect(player.currentMs).toBe(0);
  });

  it("loads only the header of its file until a play asks, like the segment player", async () => {
    const track = new TrackPlayer("/m/a.wav", () => {}, factory);
    expect(audio.preload).toBe("metadata");
    track.toggle();
    expect(audio.preload).toBe("auto");

    audio = new FakeAudio();
    const segment = new SegmentPlayer("/m/a.wav", () => {}, factory);
    expect(audio.preload).toBe("metadata");
    audio.fire("loadedmetadata");
    await segment.playSegment(0, 0, 500);
    expect(audio.preload).toBe("auto");
  });

  it("reads an endless duration as 0", () => {
    const player = new TrackPlayer("/m/a.wav", () => {}, factory);
    audio.duration = Infinity;
    audio.fire("durationchange");
    expect(player.durationMs).toBe(0);
  });
});

describe("playback modes", () => {
  const facts = (change: Partial<MediaFacts>): MediaFacts => ({
    filePath: "/m/clip.mp4",
    fileName: "clip.mp4",
    isVoiceNote: false,
    audioPreview: null,
    videoPreview: null,
    directVideoFailed: false,
    ...change,
  });

  it.each<[string, Partial<MediaFacts>, { videoMode: boolean; fullTrack: boolean; audioSource: string }]>([
    ["an audio file plays by segment", { filePath: "/m/a.m4a", fileName: "a.m4a" }, { videoMode: false, fullTrack: false, audioSource: "/m/a.m4a" }],
    ["a voice note plays the whole track", { filePath: "/m/n.webm", fileName: "Note", isVoiceNote: true }, { videoMode: false, fullTrack: true, audioSource: "/m/n.webm" }],
    ["an mp4 plays as video", {}, { videoMode: true, fullTrack: false, audioSource: "/m/clip.mp4" }],
    ["an mp4 with its audio preview plays that", { audioPreview: "/p/a.wav" }, { videoMode: true, fullTrack: false, audioSource: "/p/a.wav" }],
    ["an avi waits for its remux", { filePath: "/m/c.avi", fileName: "c.avi" }, { videoMode: false, fullTrack: true, audioSource: "/m/c.avi" }],
    ["an avi with its remux plays it", { filePath: "/m/c.avi", fileName: "c.avi", videoPreview: "/p/c.mp4" }, { videoMode: true, fullTrack: false, audioSource: "/p/c.mp4" }],
    ["a failed mp4 falls back to the track", { directVideoFailed: true }, { videoMode: false, fullTrack: true, audioSource: "/m/clip.mp4" }],
  ])("%s", (_, change, expected) => {
    expect(playbackSources(facts(change))).toMatchObject(expected);
  });

  const segments: Segment[] = [
    { startMs: 1000, endMs: 2000, text: "a", speakerId: null },
    { startMs: 3000, endMs: 4000, text: "b", speakerId: null },
  ];
  it.each([
    [500, -1],
    [1000, 0],
    [2500, 0],
    [3000, 1],
    [99_000, 1],
  ])("at %d ms the row heard is %d", (ms, idx) => expect(activePosition(segments, ms)).toBe(idx));

  // A timing edit does not sort the list again: the row heard is still where a walk from the first
  // segment stops, at the first segment that starts later.
  const edited: Segment[] = [0, 4000, 2000, 6000, 5000].map((startMs) => ({ startMs, endMs: startMs + 500, text: "", speakerId: null }));
  it.each([
    [1000, 0],
    [3000, 0],
    [4500, 2],
    [5500, 2],
    [7000, 4],
  ])("in a list left unsorted, at %d ms the row heard is %d", (ms, idx) => expect(activePosition(edited, ms)).toBe(idx));

  it.each<[number, number, number, number, number | null]>([
    [50, 0, 100, 10_000, 5000],
    [-20, 0, 100, 10_000, 0],
    [500, 0, 100, 10_000, 10_000],
    [50, 0, 100, 0, null],
  ])("a click at %d on a track from %d, %d wide, of %d ms seeks to %s", (x, left, width, duration, target) => {
    expect(seekTarget(x, left, width, duration)).toBe(target);
  });
});
