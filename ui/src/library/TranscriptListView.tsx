import { useVirtualizer } from "@tanstack/react-virtual";
import { FileText, Mic, Search } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { useLocale } from "../i18n";
import type { TranscriptSummary } from "../lib/core";
import { useNow } from "../lib/useNow";
import { rowsToRender, usePinnedRows } from "../lib/virtualRow";
import { TranscriptListRow } from "./TranscriptListRow";
import { entriesToShow, useContentSearch } from "./useContentSearch";

export interface TranscriptListViewProps {
  title: string;
  variant: "files" | "notes";
  items: TranscriptSummary[];
  loading: boolean;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
  emptyTitle: string;
  emptyHint: string;
  searchPlaceholder?: string;
  noMatchesHint?: string;
}

const AGE_REFRESH_MS = 30_000;

export function TranscriptListView(props: TranscriptListViewProps) {
  const { t } = useLocale();
  const [text, setText] = useState("");
  const search = useContentSearch(text);
  const now = useNow(AGE_REFRESH_MS);
  const shown = useMemo(() => entriesToShow(props.items, text, search), [props.items, text, search]);
  const placeholder = props.searchPlaceholder ?? t("history.searchPlaceholder");

  return (
    <section
      data-view={props.variant === "notes" ? "notes" : "history"}
      aria-label={props.title}
      className="flex min-h-0 min-w-0 flex-1 flex-col gap-4 p-6"
    >
      <header className="flex items-center justify-between gap-3">
        <h1 className="text-[1.25rem] font-semibold text-text-primary">{props.title}</h1>
        {props.items.length > 0 && (
          <label className="flex items-center gap-1.5 rounded-md border border-border-subtle px-2 py-1">
            <Search size={13} aria-hidden className="text-text-tertiary" />
            <input
              type="search"
              value={text}
              placeholder={placeholder}
              aria-label={placeholder}
              onChange={(event) => setText(event.target.value)}
              className="w-[11rem] bg-transparent text-[13px] text-text-primary outline-none placeholder:text-text-tertiary"
            />
          </label>
        )}
      </header>
      <ListBody {...props} shown={shown} now={now} noMatchesHint={props.noMatchesHint ?? t("history.noMatches")} />
    </section>
  );
}

interface ListBodyProps extends TranscriptListViewProps {
  shown: TranscriptSummary[];
  now: number;
  noMatchesHint: string;
}

function ListBody({ loading, items, shown, variant, emptyTitle, emptyHint, noMatchesHint, now, onOpen, onDelete }: ListBodyProps) {
  // A reload keeps the rows on screen: a name being typed in one stays.
  if (loading && items.length === 0) return <p className="text-text-tertiary">…</p>;
  if (items.length === 0) {
    const Icon = variant === "notes" ? Mic : FileText;
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 text-center">
        <Icon size={36} aria-hidden className="text-text-tertiary" />
        <p className="text-[14px] font-medium text-text-primary">{emptyTitle}</p>
        <p className="text-[12px] text-text-tertiary">{emptyHint}</p>
      </div>
    );
  }
  if (shown.length === 0) {
    return <p className="flex flex-1 items-center justify-center text-text-tertiary">{noMatchesHint}</p>;
  }
  return <Rows shown={shown} now={now} onOpen={onOpen} onDelete={onDelete} />;
}

// A row's height before it is measured: two lines of text and its padding.
const ROW_HEIGHT_PX = 57;
const OVERSCAN_ROWS = 8;

/** The rows in one card that scrolls; only those on screen are in the page. */
function Rows({ shown, now, onOpen, onDelete }: Pick<ListBodyProps, "shown" | "now" | "onOpen" | "onDelete">) {
  const scroller = useRef<HTMLDivElement>(null);
  // A new key function makes the list measure every row again: only when the rows change.
  const keyOf = useCallback((index: number) => shown[index]!.id, [shown]);
  // A row being renamed stays in the page, with its draft, however far the list scrolls.
  const [pinned, onBusyChange] = usePinnedRows<string>();
  const pinnedIndexes = useMemo(() => shown.flatMap((item, index) => (pinned.has(item.id) ? [index] : [])), [shown, pinned]);
  // The page is not built with the React compiler; the rows are memoised by hand.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT_PX,
    overscan: OVERSCAN_ROWS,
    getItemKey: keyOf,
    rangeExtractor: (range) => rowsToRender(range, pinnedIndexes),
  });
  return (
    <div ref={scroller} className="min-h-0 overflow-auto rounded-lg border border-border-subtle [overflow-anchor:none]">
      <ul className="relative" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = shown[row.index]!;
          return (
            <TranscriptListRow
              key={item.id}
              item={item}
              isLast={row.index === shown.length - 1}
              now={now}
              onOpen={onOpen}
              onDelete={onDelete}
              index={row.index}
              setSize={shown.length}
              top={row.start}
              measureRef={virtualizer.measureElement}
              onBusyChange={onBusyChange}
            />
          );
        })}
      </ul>
    </div>
  );
}
