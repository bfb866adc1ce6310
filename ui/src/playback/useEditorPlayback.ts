// The editor's playback: which mode the media plays in, the previews it needs, the players, the
// video element's state and keeping the row being heard in view.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import type { Segment } from "../lib/core";
import { errorText } from "../lib/errors";
import { openPath } from "../lib/host";
import { ValueStore } from "../lib/valueStore";
import { activePosition, playbackSources } from "./mediaKinds";
import { SegmentPlayer, TrackPlayer } from "./players";
import { NO_PREVIEW, PreviewRequests, type PreviewKind, type PreviewState } from "./previews";
import { useVideoElement } from "./useVideoElement";

export type PendingAction =
  | { kind: "toggle" }
  | { kind: "seek"; ms: number }
  | { kind: "segment"; idx: number; startMs: number; endMs: number };

export interface PlaybackInputs {
  filePath: string;
  fileName: string;
  segments: Segment[];
  isVoiceNote: boolean;
  /** Brings a row into the vertical centre of the list, smoothly. */
  scrollToRow: (idx: number) => void;
}

interface Previews {
  forPath: string;
  audio: PreviewState;
  video: PreviewState;
  directVideoFailed: boolean;
}

const fresh = (forPath: string): Previews => ({ forPath, audio: NO_PREVIEW, video: NO_PREVIEW, directVideoFailed: false });

export function useEditorPlayback({ filePath, fileName, segments, isVoiceNote, scrollToRow }: PlaybackInputs) {
  const { t } = useLocale();
  const [previews, setPreviews] = useState<Previews>(() => fresh(filePath));
  const current = previews.forPath === filePath ? previews : fresh(filePath);
  const sources = playbackSources({
    filePath,
    fileName,
    isVoiceNote,
    audioPreview: current.audio.path,
    videoPreview: current.video.path,
    directVideoFailed: current.directVideoFailed,
  });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [pendingFor, setPending] = useState<{ path: string; action: PendingAction } | null>(null);
  // An action waiting for another file's preview is dropped with that file.
  const pending = pendingFor?.path === filePath ? pendingFor.action : null;
  const userScrolled = useRef(false);
  const lastFollowed = useRef(-1);

  // One set of preview requests per file; a new file forgets the old answers.
  const requests = useMemo(() => {
    const update = (kind: PreviewKind, change: Partial<PreviewState>) =>
      setPreviews((now) => {
        const base = now.forPath === filePath ? now : fresh(filePath);
        return { ...base, [kind]: { ...base[kind], ...change } };
      });
    return new PreviewRequests(filePath, update);
  }, [filePath]);
  useEffect(() => () => requests.forget(), [requests]);

  const { isVideo, remuxFirst } = sources;
  useEffect(() => {
    if (!isVideo) return;
    void requests.request("audio");
    if (remuxFirst) void requests.request("video");
  }, [requests, isVideo, remuxFirst]);

  // Both players follow the audio source; the old ones let go of their element when it changes.
  const live = useMemo(
    () => ({
      source: sources.audioSource,
      segment: new SegmentPlayer(sources.audioSource, redraw),
      track: new TrackPlayer(sources.audioSource, redraw),
    }),
    [sources.audioSource],
  );
  useEffect(
    () => () => {
      live.segment.release();
      live.track.release();
    },
    [live],
  );

  const video = useVideoElement({
    enabled: sources.videoMode,
    source: sources.videoSource,
    onPlay: () => (userScrolled.current = false),
    onError: () => {
      if (current.video.path) {
        requests.dropVideo();
        setPreviews((now) => ({
          ...now,
          directVideoFailed: true,
          video: { path: null, preparing: false, error: "preview playback failed" },
        }));
      } else {
        setPreviews((now) => ({ ...now, directVideoFailed: true }));
        void requests.request("video");
      }
    },
  });

  const waitsForAudio = sources.isVideo && !sources.videoMode && current.audio.path === null;
  const defer = (action: PendingAction) => {
    setPending({ path: filePath, action });
    void requests.request("audio");
  };

  useEffect(() => {
    if (!pending || current.audio.path === null || live.source !== current.audio.path) return;
    const frame = requestAnimationFrame(() => {
      setPending(null);
      if (pending.kind === "toggle") live.track.toggle();
      else if (pending.kind === "seek") live.track.seek(pending.ms);
      else void live.segment.playSegment(pending.idx, pending.startMs, pending.endMs);
    });
    return () => cancelAnimationFrame(frame);
  }, [pending, live, current.audio.path]);

  const toggle = useCallback(() => {
    userScrolled.current = false;
    if (waitsForAudio) defer({ kind: "toggle" });
    else live.track.toggle();
  }, [waitsForAudio, live]); // eslint-disable-line react-hooks/exhaustive-deps
  const seekTrack = (ms: number) => {
    userScrolled.current = false;
    if (waitsForAudio) defer({ kind: "seek", ms });
    else live.track.seek(ms);
  };

  // The row being heard lives outside React state: a poll changes it for the two rows concerned only.
  const [activeRow] = useState(() => new ValueStore(-1));
  const position = sources.videoMode ? video.position : live.track.position;
  const followed = sources.fullTrack || sources.videoMode;
  useEffect(() => {
    if (!followed || segments.length === 0) {
      activeRow.set(-1);
      return;
    }
    const update = () => activeRow.set(activePosition(segments, position.get()));
    update();
    return position.subscribe(update);
  }, [activeRow, followed, segments, position]);

  const mediaPlaying = sources.videoMode ? video.playing : live.track.playing;
  const follow = useRef({ mediaPlaying, scrollToRow });
  useEffect(() => {
    follow.current = { mediaPlaying, scrollToRow };
  });
  useEffect(() => {
    const keepInView = () => {
      const idx = activeRow.get();
      if (!follow.current.mediaPlaying || idx < 0 || idx === lastFollowed.current || userScrolled.current) return;
      lastFollowed.current = idx;
      follow.current.scrollToRow(idx);
    };
    if (mediaPlaying) {
      // Play brings the row being heard back into view, also the one it was paused on.
      lastFollowed.current = -1;
      keepInView();
    }
    return activeRow.subscribe(keepInView);
  }, [activeRow, mediaPlaying]);

  return {
    ...sources,
    audio: current.audio,
    video: current.video,
    videoElement: video,
    activeRow,
    playingIdx: sources.fullTrack ? null : sources.videoMode ? video.playingIdx : live.segment.playingIdx,
    trackPlaying: live.track.playing,
    trackPosition: live.track.position,
    durationMs: live.track.durationMs,
    toggle,
    seekTrack,
    playSegment: (idx: number, startMs: number, endMs: number) => {
      if (sources.videoMode) video.playSegment(idx, startMs, endMs);
      else if (waitsForAudio) defer({ kind: "segment", idx, startMs, endMs });
      else void live.segment.playSegment(idx, startMs, endMs);
    },
    seekTo: (ms: number) => {
      if (sources.videoMode) {
        userScrolled.current = false;
        video.seek(ms);
      } else if (sources.fullTrack) {
        seekTrack(ms);
      }
    },
    onUserScroll: () => {
      if (mediaPlaying) userScrolled.current = true;
    },
    openExternally: () => {
      openPath(filePath).catch((error: unknown) => showToast("error", errorText(t, error)));
    },
  };
}

export type EditorPlayback = ReturnType<typeof useEditorPlayback>;
