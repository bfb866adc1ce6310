// Which transcripts the core finds for a search text: asked 180 ms after the last change, with the
// text trimmed; a newer text drops the answer of an older one.
import { useEffect, useState } from "react";
import { searchTranscripts } from "./transcriptCommands";

export const SEARCH_DEBOUNCE_MS = 180;

export interface ContentSearch {
  /** The ids of the content matches in force (of this text or, until its answer, of an earlier one), or null. */
  matches: ReadonlySet<string> | null;
  /** The trimmed text those matches answer ("" while there are none). */
  answeredText: string;
  /** The search of the current text has not settled yet. */
  pending: boolean;
}

interface Answer {
  text: string;
  matches: ReadonlySet<string>;
}

const NO_SEARCH: ContentSearch = { matches: null, answeredText: "", pending: false };

export function useContentSearch(text: string): ContentSearch {
  const [answer, setAnswer] = useState<Answer | null>(null);
  // The last text whose search settled, answered or failed.
  const [settled, setSettled] = useState("");
  const query = text.trim();
  // An empty text drops the matches at once, so a later text starts from none.
  if (query === "" && (answer !== null || settled !== "")) {
    setAnswer(null);
    setSettled("");
  }

  useEffect(() => {
    if (query === "") return;
    let current = true;
    const timer = setTimeout(() => {
      // A failed search keeps the matches of the earlier text.
      searchTranscripts(query).then(
        (ids) => {
          if (!current) return;
          if (Array.isArray(ids)) setAnswer({ text: query, matches: new Set(ids) });
          setSettled(query);
        },
        () => current && setSettled(query),
      );
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query]);

  if (query === "") return NO_SEARCH;
  return { matches: answer?.matches ?? null, answeredText: answer?.text ?? "", pending: settled !== query };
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

/**
 * What the list shows for a search text. While the content search of the text is on its way and
 * nothing matches yet, the results of the earlier text stay (all entries before any answer), so
 * that typing never flashes "no matches" ahead of the answer.
 */
export function entriesToShow<T extends { id: string; fileName: string }>(
  items: readonly T[],
  text: string,
  search: ContentSearch,
): T[] {
  const shown = filterEntries(items, text, search.matches);
  if (shown.length > 0 || !search.pending) return shown;
  return filterEntries(items, search.answeredText, search.matches);
}
