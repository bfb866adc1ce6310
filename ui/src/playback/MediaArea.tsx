// Between the speakers and the segments: the video with the transcript as subtitles, the track
// player, or a line saying how a video that cannot play here is being handled.
import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../components/Button";
import { buildWebVtt, patchCueTexts } from "../editor/subtitles";
import { formatClock } from "../editor/time";
import { useLocale } from "../i18n";
import { convertFileSrc } from "../lib/bridge";
import type { Segment } from "../lib/core";
import { useStoreValue, type ValueStore } from "../lib/valueStore";
import { PlayerBar, type PlayerBarProps } from "./PlayerBar";
import type { EditorPlayback } from "./useEditorPlayback";

// The subtitle track's text as an object URL. A text edit changes its cue in the loaded track in
// place; any other change of the segments builds the whole text again.
function useSubtitleUrl(segments: Segment[], loadedTrack: () => TextTrack | undefined): string | null {
  const [built, setBuilt] = useState(segments);
  // What the track's cues show now: the segments built into it, or those of its last patch.
  const onTrack = useRef(segments);
  const url = useMemo(() => {
    if (built.length === 0 || typeof URL.createObjectURL !== "function") return null;
    return URL.createObjectURL(new Blob([buildWebVtt(built)], { type: "text/vtt" }));
  }, [built]);
  useEffect(() => {
    if (url === null) return;
    return () => URL.revokeObjectURL(url);
  }, [url]);
  useEffect(() => {
    if (onTrack.current === segments) return;
    const patched = patchCueTexts(loadedTrack(), onTrack.current, segments);
    onTrack.current = segments;
    if (patched) return;
    // Only the loaded track can say whether an edit fits in place: known here, after the render.
    setBuilt(segments);
  }, [segments, loadedTrack]);
  return url;
}

export function MediaArea({ playback, segments }: { playback: EditorPlayback; segments: Segment[] }) {
  const lastEnd = segments.length > 0 ? segments[segments.length - 1]!.endMs : 0;
  if (segments.length === 0) return null;
  if (playback.videoMode && playback.videoSource) {
    return (
      <VideoView
        source={playback.videoSource}
        isPreview={playback.videoSource === playback.video.path}
        video={playback.videoElement}
        segments={segments}
        lastEnd={lastEnd}
      />
    );
  }
  return (
    <>
      {playback.fullTrack && (
        <TrackBar
          playing={playback.trackPlaying}
          loading={playback.audio.preparing}
          position={playback.trackPosition}
          durationMs={playback.durationMs || lastEnd}
          onToggle={playback.toggle}
          onSeek={playback.seekTrack}
        />
      )}
      {playback.isVideo && <PreviewStrip playback={playback} />}
    </>
  );
}

const whole = (ms: number) => ms;

/** The player bar, drawn again on each position poll without the editor around it. */
function TrackBar({ position, ...bar }: Omit<PlayerBarProps, "currentMs"> & { position: ValueStore<number> }) {
  const currentMs = useStoreValue(position, whole);
  return <PlayerBar {...bar} currentMs={currentMs} />;
}

function VideoClock({ position, durationMs }: { position: ValueStore<number>; durationMs: number }) {
  const positionMs = useStoreValue(position, whole);
  return (
    <span className="tabular-nums">
      {formatClock(positionMs)} / {formatClock(durationMs)}
    </span>
  );
}

interface VideoViewProps {
  source: string;
  isPreview: boolean;
  video: EditorPlayback["videoElement"];
  segments: Segment[];
  lastEnd: number;
}

function VideoView({ source, isPreview, video, segments, lastEnd }: VideoViewProps) {
  const { t, language } = useLocale();
  const track = useRef<HTMLTrackElement>(null);
  const loadedTrack = useCallback(() => track.current?.track, []);
  const subtitles = useSubtitleUrl(segments, loadedTrack);
  const { attach, handlers, metadataLoaded, position, durationMs } = video;
  const setNode = useCallback((node: HTMLVideoElement | null) => attach(node), [attach]);

  // WebKitGTK leaves a default track disabled: show each new one.
  useEffect(() => {
    const textTrack = loadedTrack();
    if (textTrack) textTrack.mode = "showing";
  }, [loadedTrack, subtitles, metadataLoaded]);

  const status = isPreview
    ? "Playback preview ready"
    : metadataLoaded
      ? t("transcript.videoSynced")
      : t("transcript.videoLoading");
  return (
    <div data-testid="video-view" className="px-6 py-2">
      <video
        ref={setNode}
        controls
        preload="metadata"
        src={convertFileSrc(source)}
        className="aspect-video w-full max-w-[340px] bg-black"
        {...handlers}
      >
        {subtitles && (
          <track
            ref={track}
            key={subtitles}
            kind="subtitles"
            label={t("transcript.videoSubtitleTrackLabel")}
            srcLang={language || "en"}
            src={subtitles}
            default
          />
        )}
      </video>
      <div className="flex max-w-[340px] justify-between text-[11px] text-text-tertiary">
        <span data-testid="video-status">{status}</span>
        <VideoClock position={position} durationMs={durationMs || lastEnd} />
      </div>
    </div>
  );
}

function PreviewStrip({ playback }: { playback: EditorPlayback }) {
  const { t } = useLocale();
  const spinning = (text: string) => (
    <>
      <Loader2 size={12} className="animate-spin" /> {text}
    </>
  );
  let content;
  if (playback.video.preparing) content = spinning(t("transcript.videoRemuxPreparing"));
  else if (playback.audio.preparing) content = spinning(t("transcript.videoFallbackPreparing"));
  else if (playback.video.error !== null)
    content = (
      <>
        {t("transcript.videoPreviewExternal")}
        <Button size="sm" variant="ghost" onClick={playback.openExternally}>
          {t("transcript.videoOpenExternal")}
        </Button>
      </>
    );
  else if (playback.audio.error !== null) content = t("transcript.videoFallbackError");
  else content = t("transcript.videoFallback");
  return (
    <div data-testid="preview-strip" className="flex items-center gap-2 px-6 py-1 text-[11px] text-text-tertiary">
      {content}
    </div>
  );
}
