// The video view's element: where it is, which segment it plays, and when that segment ends.
import { useCallback, useEffect, useRef, useState } from "react";
import { ValueStore } from "../lib/valueStore";

const VIDEO_TAIL_S = 0.2;

export interface VideoInputs {
  enabled: boolean;
  source: string | null;
  onPlay: () => void;
  onError: () => void;
}

const wholeMs = (seconds: number) => (Number.isFinite(seconds) ? Math.max(0, Math.round(seconds * 1000)) : 0);

export function useVideoElement({ enabled, source, onPlay, onError }: VideoInputs) {
  const node = useRef<HTMLVideoElement | null>(null);
  const attach = useCallback((element: HTMLVideoElement | null) => {
    node.current = element;
  }, []);
  const stopAt = useRef<number | null>(null);
  const [playing, setPlaying] = useState(false);
  const [metadataLoaded, setMetadataLoaded] = useState(false);
  // The position changes with every poll: it reaches only what shows it, not the editor.
  const [position] = useState(() => new ValueStore(0));
  const setPositionMs = useCallback((ms: number) => position.set(ms), [position]);
  const [durationMs, setDurationMs] = useState(0);
  const [playingIdx, setPlayingIdx] = useState<number | null>(null);
  const [shownSource, setShownSource] = useState(source);

  if (shownSource !== source) {
    setShownSource(source);
    setPlaying(false);
    setMetadataLoaded(false);
    setDurationMs(0);
    setPlayingIdx(null);
  }

  // Another file starts at its beginning, and no segment of the old one is playing, so none may stop it.
  useEffect(() => {
    stopAt.current = null;
    position.set(0);
  }, [position, source]);

  const clearSegment = () => {
    stopAt.current = null;
    setPlayingIdx(null);
  };

  useEffect(() => {
    if (!enabled || !playing) return;
    const timer = setInterval(() => {
      const video = node.current;
      if (!video) return;
      setPositionMs(Math.round(video.currentTime * 1000));
      if (stopAt.current !== null && video.currentTime >= stopAt.current) {
        video.pause();
        stopAt.current = null;
        setPlayingIdx(null);
      }
    }, 80);
    return () => clearInterval(timer);
  }, [enabled, playing, setPositionMs]);

  const seek = useCallback((ms: number) => {
    const video = node.current;
    if (!video) return;
    const seconds = Math.max(0, ms / 1000);
    video.currentTime = seconds;
    setPositionMs(Math.round(seconds * 1000));
    if (stopAt.current !== null && seconds > stopAt.current) {
      stopAt.current = null;
      setPlayingIdx(null);
    }
  }, [setPositionMs]);

  const playSegment = (idx: number, startMs: number, endMs: number) => {
    const video = node.current;
    if (!video) return;
    if (idx === playingIdx) {
      video.pause();
      clearSegment();
      return;
    }
    const start = Math.max(0, startMs / 1000);
    video.pause();
    video.currentTime = start;
    setPositionMs(Math.round(start * 1000));
    stopAt.current = endMs / 1000 + VIDEO_TAIL_S;
    setPlayingIdx(idx);
    video.play()?.catch(() => clearSegment());
  };

  const handlers = {
    onLoadedMetadata: (event: { currentTarget: HTMLVideoElement }) => {
      setMetadataLoaded(true);
      setDurationMs(wholeMs(event.currentTarget.duration));
      setPositionMs(Math.round(event.currentTarget.currentTime * 1000));
    },
    onDurationChange: (event: { currentTarget: HTMLVideoElement }) => setDurationMs(wholeMs(event.currentTarget.duration)),
    onTimeUpdate: (event: { currentTarget: HTMLVideoElement }) =>
      setPositionMs(Math.round(event.currentTarget.currentTime * 1000)),
    onSeeked: (event: { currentTarget: HTMLVideoElement }) => setPositionMs(Math.round(event.currentTarget.currentTime * 1000)),
    onPlay: () => {
      onPlay();
      setPlaying(true);
    },
    onPause: () => {
      setPlaying(false);
      if (stopAt.current === null) setPlayingIdx(null);
    },
    onEnded: () => {
      setPlaying(false);
      clearSegment();
    },
    onError: () => {
      setPlaying(false);
      setMetadataLoaded(false);
      clearSegment();
      onError();
    },
  };

  return { attach, playing, metadataLoaded, position, durationMs, playingIdx, seek, playSegment, handlers };
}
