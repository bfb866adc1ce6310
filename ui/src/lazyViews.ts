// The views the start screen does not show: each is a chunk of its own, fetched in the background
// once the first screen is painted, or at its first opening if that comes sooner.
import { lazyView } from "./lib/lazyView";

export const TranscriptEditor = lazyView(() => import("./editor/TranscriptEditor"), "TranscriptEditor");
export const ExportModal = lazyView(() => import("./export/ExportModal"), "ExportModal");
export const SettingsView = lazyView(() => import("./views/SettingsView"), "SettingsView");
export const GettingStartedDialog = lazyView(() => import("./views/GettingStartedDialog"), "GettingStartedDialog");
export const HistoryView = lazyView(() => import("./views/HistoryView"), "HistoryView");
export const NotesView = lazyView(() => import("./views/NotesView"), "NotesView");

// Late enough that the first screen's own work is done; early enough to beat a first click. (Not
// tied to animation frames: those may not come while the window is hidden.)
const PREFETCH_DELAY_MS = 300;

/** Fetches every view's chunk after a pause; the returned function cancels. */
export function prefetchViews(): () => void {
  const timer = setTimeout(() => {
    for (const view of [TranscriptEditor, SettingsView, HistoryView, NotesView, ExportModal, GettingStartedDialog]) {
      // A failed fetch is tried again at the view's first opening.
      view.preload().catch(() => {});
    }
  }, PREFETCH_DELAY_MS);
  return () => clearTimeout(timer);
}
