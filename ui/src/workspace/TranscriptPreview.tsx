// The transcript on show, read-only: its title, its size and its timed segments.
import type { Segment, Speaker } from "../lib/core";

export interface TranscriptPreviewProps {
  transcriptId: string;
  fileName: string;
  segments: Segment[];
  speakers: Speaker[];
}

function clock(ms: number): string {
  const total = Math.round(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${two(hours)}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

function wordCount(segments: Segment[]): number {
  return segments.reduce((sum, segment) => {
    const text = segment.text.trim();
    return sum + (text === "" ? 0 : text.split(/\s+/).length);
  }, 0);
}

export function TranscriptPreview({ transcriptId, fileName, segments, speakers }: TranscriptPreviewProps) {
  const lastEnd = segments.length > 0 ? segments[segments.length - 1]!.endMs : 0;
  return (
    <section data-testid="transcript-view" data-transcript-id={transcriptId} className="flex min-h-0 flex-1 flex-col">
      <header className="flex h-[3.5rem] shrink-0 flex-col justify-center border-b border-border-hairline px-6">
        <h1 className="truncate text-[15px] font-medium text-text-primary">{fileName}</h1>
        <p className="text-[11px] text-text-tertiary">
          {wordCount(segments)} words · {clock(lastEnd)}
        </p>
      </header>
      <ol className="flex min-h-0 flex-1 flex-col gap-[1.25rem] overflow-auto px-6 py-4">
        {segments.map((segment, index) => {
          const speaker = speakers.find((entry) => entry.id === segment.speakerId);
          return (
            <li key={`${index}-${segment.startMs}`} data-testid="segment" className="max-w-[920px]">
              <p className="font-mono text-[11px] text-text-tertiary">
                {clock(segment.startMs)}
                {speaker ? <span style={{ color: speaker.color }}> · {speaker.name}</span> : null}
              </p>
              <p className="text-[14px] leading-relaxed text-text-body">{segment.text}</p>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
