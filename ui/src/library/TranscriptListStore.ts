// The library's entries as one view sees them: listed when the view appears and again each time
// the page announces a change of the library.
import { useCallback, useEffect, useRef, useState } from "react";
import { callCore, type TranscriptSummary } from "../lib/core";
import { HISTORY_EVENT } from "../lib/pageEvents";
import { deleteTranscript } from "./transcriptCommands";

export interface TranscriptListStore {
  items: TranscriptSummary[];
  loading: boolean;
  refresh: () => Promise<void>;
  remove: (id: string) => Promise<void>;
}

export function useTranscriptListStore(): TranscriptListStore {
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
    return callCore("list_transcripts").then(settle, () => settle(null));
  }, []);

  const refresh = useCallback(() => {
    setLoading(true);
    return list();
  }, [list]);

  useEffect(() => {
    mounted.current = true;
    void list();
    const reload = () => void refresh();
    window.addEventListener(HISTORY_EVENT, reload);
    return () => {
      mounted.current = false;
      window.removeEventListener(HISTORY_EVENT, reload);
    };
  }, [list, refresh]);

  const remove = useCallback((id: string) => deleteTranscript(id), []);

  return { items, loading, refresh, remove };
}
