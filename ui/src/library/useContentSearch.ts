// Which transcripts the core finds for a search text: asked 180 ms after the last change, with the
// text trimmed; a newer text drops the answer of an older one.
import { useEffect, useState } from "react";
import { searchTranscripts } from "./transcriptCommands";

export const SEARCH_DEBOUNCE_MS = 180;

/** The ids of the content matches, or null while there are none. */
export function useContentSearch(text: string): ReadonlySet<string> | null {
  const [matches, setMatches] = useState<ReadonlySet<string> | null>(null);
  const query = text.trim();
  // An empty text drops the matches at once, so a later text starts from none.
  if (query === "" && matches !== null) setMatches(null);

  useEffect(() => {
    if (query === "") return;
    let current = true;
    const timer = setTimeout(() => {
      // A failed search keeps the matches of the earlier text.
      searchTranscripts(query).then(
        (ids) => {
          if (current && Array.isArray(ids)) setMatches(new Set(ids));
        },
        () => undefined,
      );
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query]);

  return query === "" ? null : matches;
}

/** The entries to show: by file name as typed (untrimmed, any case) or by content match, in list order. */
export function filterEntries<T extends { id: string; fileName: string }>(
  items: readonly T[],
  text: string,
  contentMatches: ReadonlySet<string> | null,
): T[] {
  if (text.trim() === "") return [...items];
  const needle = text.toLowerCase();
  return items.filter((item) => item.fileName.toLowerCase().includes(needle) || contentMatches?.has(item.id));
}
