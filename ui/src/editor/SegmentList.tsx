// The segment rows, windowed: only the rows on screen (and a few either side) are in the page, so a
// transcript of thousands of segments opens, scrolls and changes as fast as a short one.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useImperativeHandle, useMemo, useRef, type Ref } from "react";
import type { Segment, Speaker } from "../lib/core";
import { useStoreValue, type ValueStore } from "../lib/valueStore";
import { rowsToRender, usePinnedRows, virtualRowStyle } from "../lib/virtualRow";
import { SegmentRow, type SegmentRowProps } from "./SegmentRow";

/** What the rows ask of the editor, by position; one object for the editor's whole life. */
export interface RowActions {
  play: (idx: number, startMs: number, endMs: number) => void;
  clickAssign: (idx: number) => void;
  seek: (startMs: number) => void;
  edit: (idx: number, text: string) => void;
  editTiming: (idx: number, startMs: number, endMs: number) => void;
  remove: (startMs: number) => void;
  pickSpeaker: (idx: number, speakerId: number | null) => void;
}

export interface SegmentListHandle {
  /** Brings a row into the vertical centre of the list. */
  scrollToRow: (idx: number, smooth: boolean) => void;
}

export interface SegmentListProps {
  segments: Segment[];
  speakers: Speaker[];
  isVoiceNote: boolean;
  inAssignMode: boolean;
  playingIdx: number | null;
  useFullTrackPlayback: boolean;
  isVideoTranscript: boolean;
  query: string;
  matches: ReadonlySet<number>;
  activeMatchIdx: number;
  activeRow: ValueStore<number>;
  actions: RowActions;
  onUserScroll: () => void;
  handle: Ref<SegmentListHandle>;
}

// 1.25 rem between rows and the list's own padding, at the page's 13-px root size.
const ROW_GAP_PX = 16;
const LIST_PADDING_PX = 16;
const TOP_LINE_PX = 15;
const ROW_PADDING_PX = 8;
const TEXT_LINE_PX = 24;
const CHARACTERS_PER_LINE = 120;
const OVERSCAN_ROWS = 6;

/** A row's height before it is measured: its top line and its text's lines at the list's width. */
export function estimateRowHeight(segment: Segment | undefined, isVoiceNote: boolean): number {
  const lines = Math.max(1, Math.ceil((segment?.text.length ?? 0) / CHARACTERS_PER_LINE));
  return (isVoiceNote ? 0 : TOP_LINE_PX) + ROW_PADDING_PX + lines * TEXT_LINE_PX;
}

const isActive = (idx: number) => (active: number) => active === idx;

export function SegmentList(props: SegmentListProps) {
  const { segments, isVoiceNote, handle } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [pinned, onBusyChange] = usePinnedRows<number>();

  // The page is not built with the React compiler; the rows are memoised by hand below.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: segments.length,
    getScrollElement: () => scroller.current,
    estimateSize: (idx) => estimateRowHeight(segments[idx], isVoiceNote),
    overscan: OVERSCAN_ROWS,
    gap: ROW_GAP_PX,
    paddingStart: LIST_PADDING_PX,
    paddingEnd: LIST_PADDING_PX,
    indexAttribute: "data-idx",
    rangeExtractor: (range) => rowsToRender(range, pinned),
  });

  useImperativeHandle(
    handle,
    () => ({
      scrollToRow: (idx, smooth) => virtualizer.scrollToIndex(idx, { align: "center", behavior: smooth ? "smooth" : "auto" }),
    }),
    [virtualizer],
  );

  const speakersById = useMemo(() => new Map(props.speakers.map((entry) => [entry.id, entry])), [props.speakers]);
  const measure = virtualizer.measureElement;

  return (
    <div
      ref={scroller}
      data-testid="segment-list"
      className="min-h-0 flex-1 overflow-auto [overflow-anchor:none]"
      onWheel={props.onUserScroll}
      onTouchMove={props.onUserScroll}
    >
      <ol className="relative mx-6" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const segment = segments[item.index]!;
          const idx = item.index;
          const isMatch = props.matches.has(idx);
          return (
            <ListedRow
              key={`${idx}-${segment.startMs}`}
              idx={idx}
              seg={segment}
              top={item.start}
              speaker={segment.speakerId === null ? undefined : speakersById.get(segment.speakerId)}
              speakers={props.speakers}
              isPlaying={props.playingIdx === idx}
              useFullTrackPlayback={props.useFullTrackPlayback}
              isVideoTranscript={props.isVideoTranscript}
              inAssignMode={props.inAssignMode}
              isVoiceNote={isVoiceNote}
              // Rows without a hit need not draw again when the query changes.
              searchQuery={isMatch ? props.query : ""}
              isMatch={isMatch}
              isActiveMatch={props.activeMatchIdx === idx}
              activeRow={props.activeRow}
              actions={props.actions}
              measure={measure}
              onBusyChange={onBusyChange}
            />
          );
        })}
      </ol>
    </div>
  );
}

type ListedRowProps = Pick<
  SegmentRowProps,
  | "idx"
  | "seg"
  | "speaker"
  | "speakers"
  | "isPlaying"
  | "useFullTrackPlayback"
  | "isVideoTranscript"
  | "inAssignMode"
  | "isVoiceNote"
  | "searchQuery"
  | "isMatch"
  | "isActiveMatch"
> & {
  top: number;
  activeRow: ValueStore<number>;
  actions: RowActions;
  measure: (element: HTMLElement | null) => void;
  onBusyChange: (idx: number, busy: boolean) => void;
};

/** One row in its place; it draws again only when its own segment or state changes. */
const ListedRow = memo(function ListedRow({ idx, seg, top, activeRow, actions, measure, ...row }: ListedRowProps) {
  const isActiveTrack = useStoreValue(activeRow, useMemo(() => isActive(idx), [idx]));
  const callbacks = useMemo(
    () => ({
      onPlay: () => actions.play(idx, seg.startMs, seg.endMs),
      onClickAssign: () => actions.clickAssign(idx),
      onClickBody: () => actions.seek(seg.startMs),
      onEdit: (text: string) => actions.edit(idx, text),
      onEditTiming: (startMs: number, endMs: number) => actions.editTiming(idx, startMs, endMs),
      onDelete: () => actions.remove(seg.startMs),
      onPickSpeaker: (speakerId: number | null) => actions.pickSpeaker(idx, speakerId),
    }),
    [actions, idx, seg],
  );
  const registerRef = useCallback((_idx: number, element: HTMLElement | null) => measure(element), [measure]);
  const placement = useMemo(() => virtualRowStyle(top), [top]);
  return (
    <SegmentRow
      {...row}
      {...callbacks}
      idx={idx}
      seg={seg}
      isActiveTrack={isActiveTrack}
      registerRef={registerRef}
      placement={placement}
    />
  );
});
