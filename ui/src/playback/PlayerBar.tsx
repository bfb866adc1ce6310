// The whole-track player: play or pause, a track to click to a place, and the time.
import { Loader2, Pause, Play } from "lucide-react";
import type { MouseEvent } from "react";
import { formatClock } from "../editor/time";

export interface PlayerBarProps {
  playing: boolean;
  loading: boolean;
  currentMs: number;
  durationMs: number;
  onToggle: () => void;
  onSeek: (ms: number) => void;
}

export function seekTarget(clickX: number, left: number, width: number, durationMs: number): number | null {
  if (durationMs <= 0 || width <= 0) return null;
  const fraction = Math.min(1, Math.max(0, (clickX - left) / width));
  return Math.round(fraction * durationMs);
}

export function PlayerBar({ playing, loading, currentMs, durationMs, onToggle, onSeek }: PlayerBarProps) {
  const fill = durationMs > 0 ? Math.min(100, (currentMs / durationMs) * 100) : 0;
  const onTrack = (event: MouseEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const target = seekTarget(event.clientX, box.left, box.width, durationMs);
    if (target !== null) onSeek(target);
  };
  const label = loading ? "Processing media" : playing ? "Pause" : "Play";
  return (
    <div data-testid="player-bar" className="flex items-center gap-3 px-6 py-2">
      <button
        type="button"
        aria-label={label}
        onClick={onToggle}
        className="focus-ring flex h-7 w-7 items-center justify-center rounded-full bg-accent text-canvas"
      >
        {loading ? <Loader2 size={14} className="animate-spin" /> : playing ? <Pause size={14} /> : <Play size={14} />}
      </button>
      <div data-testid="player-track" className="h-1 flex-1 cursor-pointer rounded bg-[rgb(255_255_255/0.08)]" onClick={onTrack}>
        <div className="h-full rounded bg-accent transition-[width] duration-100" style={{ width: `${fill}%` }} />
      </div>
      <span data-testid="player-time" className="font-mono text-[11px] tabular-nums text-text-tertiary">
        {formatClock(currentMs)} / {formatClock(durationMs)}
      </span>
    </div>
  );
}
