// The two audio players of the editor, each around one audio element of one source.
import { convertFileSrc } from "../lib/bridge";
import { ValueStore } from "../lib/valueStore";

export type LoadState = "idle" | "loading" | "ready" | "error";
export type AudioFactory = () => HTMLAudioElement;

export const SEGMENT_TAIL_S = 0.4;
const SEEK_WAIT_MS = 1500;

const defaultFactory: AudioFactory = () => new Audio();

/** Pauses, empties and reloads an element so that it lets go of its source. */
export function releaseElement(element: HTMLMediaElement): void {
  element.pause();
  element.removeAttribute("src");
  element.load();
}

// An element reads only the header of its file until a play asks for more: a video's audio preview
// is a large WAV that the video view never plays, and streaming it would hold up the page.
function openElement(source: string, create: AudioFactory, onState: (state: LoadState) => void): HTMLAudioElement {
  const element = create();
  element.preload = "metadata";
  element.addEventListener("loadedmetadata", () => onState("ready"));
  element.addEventListener("error", () => onState("error"));
  element.src = convertFileSrc(source);
  onState("loading");
  element.load();
  return element;
}

function once(element: HTMLMediaElement, event: string, failEvent: string | null, timeoutMs: number | null): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (outcome: boolean) => {
      element.removeEventListener(event, ok);
      if (failEvent) element.removeEventListener(failEvent, fail);
      if (timer !== null) clearTimeout(timer);
      resolve(outcome);
    };
    const ok = () => done(true);
    const fail = () => done(false);
    element.addEventListener(event, ok);
    if (failEvent) element.addEventListener(failEvent, fail);
    const timer = timeoutMs === null ? null : setTimeout(() => done(true), timeoutMs);
  });
}

/** Plays one segment at a time and stops shortly after its end. */
export class SegmentPlayer {
  readonly element: HTMLAudioElement;
  private state: LoadState = "idle";
  private stopAt: number | null = null;
  private watch: ReturnType<typeof setInterval> | null = null;
  private request = 0;
  playingIdx: number | null = null;

  constructor(
    source: string,
    private readonly onChange: () => void,
    create: AudioFactory = defaultFactory,
  ) {
    this.element = openElement(source, create, (state) => (this.state = state));
    this.element.addEventListener("ended", () => this.stop());
  }

  stop(): void {
    this.request += 1;
    this.element.pause();
    this.stopAt = null;
    this.clearWatch();
    if (this.playingIdx !== null) {
      this.playingIdx = null;
      this.onChange();
    }
  }

  async playSegment(idx: number, startMs: number, endMs: number): Promise<void> {
    if (idx === this.playingIdx) {
      this.stop();
      return;
    }
    const request = ++this.request;
    const start = Math.max(0, startMs / 1000);
    const stopAt = endMs / 1000 + SEGMENT_TAIL_S;
    this.element.pause();
    this.clearWatch();
    if (this.state === "error") return;
    this.element.preload = "auto";
    if (this.state !== "ready" && !(await once(this.element, "loadedmetadata", "error", null))) return;
    if (request !== this.request) return;
    this.element.currentTime = start;
    if (Math.abs(this.element.currentTime - start) > 0.5) await once(this.element, "seeked", null, SEEK_WAIT_MS);
    if (request !== this.request) return;
    this.stopAt = stopAt;
    this.playingIdx = idx;
    this.onChange();
    try {
      await this.element.play();
    } catch {
      this.stop();
      return;
    }
    if (request !== this.request) return;
    this.watch = setInterval(() => {
      if (this.stopAt !== null && this.element.currentTime >= this.stopAt) this.stop();
    }, 100);
  }

  release(): void {
    this.stop();
    releaseElement(this.element);
  }

  private clearWatch(): void {
    if (this.watch !== null) clearInterval(this.watch);
    this.watch = null;
  }
}

const wholeMs = (seconds: number) => (Number.isFinite(seconds) ? Math.max(0, Math.round(seconds * 1000)) : 0);

/**
 * Plays the whole track and reports where it is. `onChange` hears of playing and duration; the
 * position goes only to `position`, so the 80-ms poll reaches just what shows it.
 */
export class TrackPlayer {
  readonly element: HTMLAudioElement;
  readonly position = new ValueStore(0);
  playing = false;
  durationMs = 0;
  private poll: ReturnType<typeof setInterval> | null = null;

  constructor(
    source: string,
    private readonly onChange: () => void,
    create: AudioFactory = defaultFactory,
  ) {
    this.element = openElement(source, create, () => {});
    const setDuration = () => {
      this.durationMs = wholeMs(this.element.duration);
      this.onChange();
    };
    this.element.addEventListener("loadedmetadata", setDuration);
    this.element.addEventListener("durationchange", setDuration);
    this.element.addEventListener("play", () => this.setPlaying(true));
    this.element.addEventListener("pause", () => this.setPlaying(false));
    this.element.addEventListener("ended", () => {
      this.position.set(wholeMs(this.element.duration));
      this.setPlaying(false);
    });
  }

  get currentMs(): number {
    return this.position.get();
  }

  toggle(): void {
    if (this.element.paused) {
      this.element.preload = "auto";
      this.element.play()?.catch(() => {});
    } else {
      this.element.pause();
    }
  }

  seek(ms: number): void {
    const seconds = Math.max(0, ms / 1000);
    this.element.currentTime = seconds;
    this.position.set(Math.round(seconds * 1000));
  }

  release(): void {
    this.stopPoll();
    releaseElement(this.element);
  }

  private setPlaying(playing: boolean): void {
    this.playing = playing;
    this.stopPoll();
    if (playing) {
      this.poll = setInterval(() => this.position.set(Math.round(this.element.currentTime * 1000)), 80);
    }
    this.onChange();
  }

  private stopPoll(): void {
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
  }
}
