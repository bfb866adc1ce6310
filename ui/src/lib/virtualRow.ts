import { defaultRangeExtractor, type Range } from "@tanstack/react-virtual";
import { useCallback, useEffect, useState, type CSSProperties } from "react";

/** Where a windowed list draws one row: laid over the list's full height, moved down to its place. */
export function virtualRowStyle(top: number): CSSProperties {
  return { position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${top}px)` };
}

/** The rows on screen plus those that must stay: a row being edited keeps its field and draft. */
export function rowsToRender(range: Range, pinned: Iterable<number>): number[] {
  const shown = defaultRangeExtractor(range);
  const extra = [...pinned].filter((idx) => idx >= 0 && idx < range.count && (idx < shown[0]! || idx > shown.at(-1)!));
  return extra.length === 0 ? shown : [...shown, ...extra].sort((a, b) => a - b);
}

/**
 * The rows a windowed list keeps in the page whatever it shows, by key, and the callback through
 * which a row says it holds a field or a menu (busy) or no longer does.
 */
export function usePinnedRows<K>(): [ReadonlySet<K>, (key: K, busy: boolean) => void] {
  const [pinned, setPinned] = useState<ReadonlySet<K>>(() => new Set());
  const onBusyChange = useCallback((key: K, busy: boolean) => {
    setPinned((now) => {
      if (now.has(key) === busy) return now;
      const next = new Set(now);
      if (busy) next.add(key);
      else next.delete(key);
      return next;
    });
  }, []);
  return [pinned, onBusyChange];
}

/** A row's side of usePinnedRows: tells the list through its callback that the row is busy for as long as `busy` holds. */
export function usePinWhileBusy<K>(key: K, busy: boolean, onBusyChange?: (key: K, busy: boolean) => void): void {
  useEffect(() => {
    if (!busy || !onBusyChange) return;
    onBusyChange(key, true);
    return () => onBusyChange(key, false);
  }, [key, busy, onBusyChange]);
}
