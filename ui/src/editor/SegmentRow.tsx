// One segment of the transcript: its play button, times, speaker, text and the edits of each.
import { Check, Pause, Play, Plus, X } from "lucide-react";
import { useEffect, useEffectEvent, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent } from "react";
import type { Segment, Speaker } from "../lib/core";
import { joinClassNames } from "../lib/classNames";
import { usePinWhileBusy } from "../lib/virtualRow";
import { highlightPieces } from "./text";
import { checkTiming, formatTimestamp } from "./time";
import { editedText } from "./edits";
import { useOutsidePress } from "./useOutsidePress";

export interface SegmentRowProps {
  idx: number;
  seg: Segment;
  speaker: Speaker | undefined;
  speakers: Speaker[];
  isPlaying: boolean;
  isActiveTrack: boolean;
  useFullTrackPlayback: boolean;
  isVideoTranscript: boolean;
  inAssignMode: boolean;
  isVoiceNote: boolean;
  searchQuery: string;
  isMatch: boolean;
  isActiveMatch: boolean;
  registerRef: (idx: number, element: HTMLElement | null) => void;
  onPlay: () => void;
  onClickAssign: () => void;
  onClickBody: () => void;
  onEdit: (text: string) => void;
  onEditTiming: (startMs: number, endMs: number) => void;
  onDelete: () => void;
  onPickSpeaker: (speakerId: number | null) => void;
  /** Where a windowed list places the row. */
  placement?: CSSProperties;
  /** Told while the row holds a field or a menu, so that a windowed list keeps it on the page. */
  onBusyChange?: (idx: number, busy: boolean) => void;
}

const stop = (event: MouseEvent) => event.stopPropagation();

function fitToContent(element: HTMLTextAreaElement | null) {
  if (!element) return;
  element.style.height = "auto";
  element.style.height = `${element.scrollHeight}px`;
}

export function SegmentRow(props: SegmentRowProps) {
  const { idx, seg, speaker, speakers, isPlaying, inAssignMode, isVoiceNote, searchQuery } = props;
  const [editingText, setEditingText] = useState(false);
  const [draft, setDraft] = useState(seg.text);
  const [editingTiming, setEditingTiming] = useState(false);
  const [startText, setStartText] = useState("");
  const [endText, setEndText] = useState("");
  const [timingError, setTimingError] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  // Follows text editing at once, where the state follows at the next render: a save runs once.
  const textOpen = useRef(false);
  const picker = useRef<HTMLDivElement>(null);
  useOutsidePress(menuOpen, [picker], () => setMenuOpen(false));
  const busy = editingText || editingTiming || menuOpen;
  usePinWhileBusy(idx, busy, props.onBusyChange);
  const seeks = props.useFullTrackPlayback || props.isVideoTranscript;

  const startTextEdit = () => {
    if (inAssignMode) return;
    textOpen.current = true;
    setDraft(seg.text);
    setEditingText(true);
  };
  const saveText = () => {
    if (!textOpen.current) return;
    textOpen.current = false;
    setEditingText(false);
    const saved = editedText(seg.text, draft);
    if (saved !== null) props.onEdit(saved);
  };
  // A field removed with its row (another view, another transcript) gets no blur: save as blur would.
  const saveTextOnLeave = useEffectEvent(saveText);
  useEffect(() => () => saveTextOnLeave(), []);
  const onTextKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      // A blur arriving as the field goes then finds nothing to save.
      textOpen.current = false;
      setDraft(seg.text);
      setEditingText(false);
    } else if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      saveText();
    }
  };

  const startTimingEdit = () => {
    setStartText(formatTimestamp(seg.startMs));
    setEndText(formatTimestamp(seg.endMs));
    setTimingError(null);
    setEditingTiming(true);
  };
  const saveTiming = () => {
    const checked = checkTiming(startText, endText);
    if (!checked.ok) {
      setTimingError(checked.error);
      return;
    }
    setTimingError(null);
    setEditingTiming(false);
    props.onEditTiming(checked.startMs, checked.endMs);
  };
  const cancelTiming = () => {
    setTimingError(null);
    setEditingTiming(false);
  };
  const onTimingKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      saveTiming();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancelTiming();
    }
  };

  const pick = (speakerId: number | null) => {
    setMenuOpen(false);
    props.onPickSpeaker(speakerId);
  };

  const pieces = props.isMatch && searchQuery !== "" ? highlightPieces(seg.text, searchQuery) : null;

  return (
    <li
      ref={(element) => props.registerRef(idx, element)}
      data-testid="segment"
      data-idx={idx}
      data-active-track={props.isActiveTrack || undefined}
      data-active-match={props.isActiveMatch || undefined}
      style={props.placement}
      onClick={inAssignMode ? props.onClickAssign : undefined}
      className={joinClassNames(
        "group relative max-w-[920px] rounded-md px-2 py-1",
        inAssignMode && "cursor-pointer hover:bg-hover",
        props.isActiveMatch && "ring-1 ring-accent",
      )}
    >
      <span className="sr-only">Segment {idx + 1}</span>
      {!isVoiceNote && (
        <div className="flex items-center gap-2 text-[11px] text-text-tertiary">
          <button
            type="button"
            aria-label={isPlaying ? "Pause" : "Play this segment"}
            onClick={(event) => {
              stop(event);
              props.onPlay();
            }}
            className={joinClassNames(
              "focus-ring rounded p-0.5",
              isPlaying ? "text-accent" : "opacity-50 group-hover:opacity-100",
            )}
          >
            {isPlaying ? <Pause size={12} /> : <Play size={12} />}
          </button>
          {editingTiming ? (
            <span className="flex items-center gap-1" onClick={stop}>
              <input
                aria-label="Start"
                data-testid="timing-start"
                className="w-[92px] rounded border border-border-subtle bg-transparent px-1 font-mono"
                value={startText}
                onChange={(event) => setStartText(event.target.value)}
                onKeyDown={onTimingKey}
                autoFocus
              />
              →
              <input
                aria-label="End"
                data-testid="timing-end"
                className="w-[92px] rounded border border-border-subtle bg-transparent px-1 font-mono"
                value={endText}
                onChange={(event) => setEndText(event.target.value)}
                onKeyDown={onTimingKey}
              />
              <button type="button" aria-label="Save timestamps" className="focus-ring" onClick={saveTiming}>
                <Check size={12} />
              </button>
              <button type="button" aria-label="Cancel timestamp edit" className="focus-ring" onClick={cancelTiming}>
                <X size={12} />
              </button>
            </span>
          ) : (
            <button
              type="button"
              data-testid="segment-times"
              title="Edit start and end timestamps"
              className="focus-ring font-mono"
              onClick={(event) => {
                stop(event);
                startTimingEdit();
              }}
            >
              {formatTimestamp(seg.startMs)} → {formatTimestamp(seg.endMs)}
            </button>
          )}
          <div ref={picker} className="relative" onClick={stop}>
            <button
              type="button"
              data-testid="speaker-picker"
              className={joinClassNames("focus-ring flex items-center gap-1", !speaker && "opacity-0 group-hover:opacity-100")}
              style={speaker ? { color: speaker.color } : undefined}
              onClick={() => setMenuOpen((open) => !open)}
            >
              {speaker ? (
                <>
                  <span className="h-1.5 w-1.5 rounded-full" style={{ background: speaker.color }} />
                  {speaker.name}
                </>
              ) : (
                <>
                  <Plus size={10} /> speaker
                </>
              )}
            </button>
            {menuOpen && (
              <div role="menu" className="absolute left-0 top-full z-10 min-w-[140px] rounded-md border border-border-subtle bg-elevated p-1">
                {speakers.length === 0 ? (
                  <p className="px-2 py-1">No speakers yet</p>
                ) : (
                  speakers.map((entry) => (
                    <button
                      key={entry.id}
                      type="button"
                      role="menuitem"
                      className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-hover"
                      onClick={() => pick(entry.id)}
                    >
                      <span className="h-1.5 w-1.5 rounded-full" style={{ background: entry.color }} />
                      <span className="flex-1">{entry.name}</span>
                      {entry.id === seg.speakerId && <Check size={10} />}
                    </button>
                  ))
                )}
                {speaker && (
                  <>
                    <hr className="my-1 border-border-hairline" />
                    <button type="button" role="menuitem" className="w-full rounded px-2 py-1 text-left hover:bg-hover" onClick={() => pick(null)}>
                      Remove
                    </button>
                  </>
                )}
              </div>
            )}
          </div>
        </div>
      )}
      {!isVoiceNote && timingError && (
        <p role="alert" className="text-[11px] text-danger">
          {timingError}
        </p>
      )}
      {editingText ? (
        <textarea
          data-testid="segment-editor"
          ref={fitToContent}
          autoFocus
          value={draft}
          onChange={(event) => {
            setDraft(event.target.value);
            fitToContent(event.target);
          }}
          onBlur={saveText}
          onKeyDown={onTextKey}
          className="w-full resize-none rounded border border-border-subtle bg-transparent font-serif text-[15px] text-text-body"
        />
      ) : (
        <p
          data-testid="segment-text"
          title={inAssignMode ? undefined : seeks ? "Click to seek · Double-click to edit" : "Double-click to edit"}
          onClick={!inAssignMode && seeks ? props.onClickBody : undefined}
          onDoubleClick={startTextEdit}
          className={joinClassNames(
            "whitespace-pre-wrap rounded font-serif text-[15px] leading-relaxed text-text-body",
            props.isActiveTrack && "bg-accent-medium",
          )}
        >
          {pieces
            ? pieces.map((piece, index) =>
                piece.marked ? (
                  <mark key={index} style={{ background: "rgba(245,166,35,0.18)", color: "inherit" }}>
                    {piece.text}
                  </mark>
                ) : (
                  piece.text
                ),
              )
            : seg.text}
        </p>
      )}
      {!editingText && !inAssignMode && (
        <button
          type="button"
          aria-label="Delete segment"
          onClick={(event) => {
            stop(event);
            props.onDelete();
          }}
          className="focus-ring absolute right-1 top-1 hidden rounded p-0.5 text-text-tertiary group-hover:block"
        >
          <X size={12} />
        </button>
      )}
    </li>
  );
}
