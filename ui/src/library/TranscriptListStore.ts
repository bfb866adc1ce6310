// The library's entries as one view sees them: listed when the view appears and again each time
// the page announces a change of the library.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { TranscriptSummary } from "../lib/core";
import { askListing } from "../lib/earlyListings";
import { HISTORY_EVENT } from "../lib/pageEvents";
import { deleteTranscript } from "./transcriptCommands";

export interface TranscriptListStore {
  items: TranscriptSummary[];
  loading: boolean;
  refresh: () => Promise<void>;
  remove: (id: string) => Promise<void>;
}

export interface ListStoreOptions {
  /**
   * While true, a change of the library marks the entries stale instead of listing them again; the
   * listing follows once it turns false. The Workspace holds its reloads while a transcript is on
   * show: each edit announces a change, and its list is not on screen meanwhile.
   */
  holdReloads?: boolean;
}

export function useTranscriptListStore({ holdReloads = false }: ListStoreOptions = {}): TranscriptListStore {
  const [items, setItems] = useState<TranscriptSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const mounted = useRef(true);
  // Only the newest listing may set the items: an older answer arriving late is stale.
  const latestListing = useRef(0);

  // One listing; `loading` is already true for the first one.
  const list = useCallback(() => {
    const listing = ++latestListing.current;
    const settle = (rows: TranscriptSummary[] | null) => {
      if (!mounted.current || listing !== latestListing.current) return;
      if (Array.isArray(rows)) setItems(rows);
      setLoading(false);
    };
    // A failed listing keeps the entries the store had.
    return askListing("list_transcripts").then(settle, () => settle(null));
  }, []);

  const refresh = useCallback(() => {
    setLoading(true);
    return list();
  }, [list]);

  const held = useRef(holdReloads);
  const stale = useRef(false);
  useEffect(() => {
    held.current = holdReloads;
    if (holdReloads || !stale.current) return;
    stale.current = false;
    void refresh();
  }, [holdReloads, refresh]);

  useEffect(() => {
    mounted.current = true;
    void list();
    const reload = () => {
      if (held.current) stale.current = true;
      else void refresh();
    };
    window.addEventListener(HISTORY_EVENT, reload);
    return () => {
      mounted.current = false;
      window.removeEventListener(HISTORY_EVENT, reload);
    };
  }, [list, refresh]);

  const remove = useCallback((id: string) => deleteTranscript(id), []);

  return { items, loading, refresh, remove };
}

/**
 * One view's share of the store: the voice notes or everything else, and deletion, both stable
 * between renders so that the rows and the search work only when the entries change.
 */
export function useViewEntries(store: TranscriptListStore, voiceNotes: boolean) {
  const { items: all, remove } = store;
  const items = useMemo(
    () => all.filter((item) => (item.sourceType === "microphone") === voiceNotes),
    [all, voiceNotes],
  );
  const onDelete = useCallback((id: string) => void remove(id).catch(() => undefined), [remove]);
  return { items, onDelete };
}
