// The views the start screen does not show: each is a chunk of its own, fetched at its first
// opening. Not ahead of it: a view's code loaded in the background stays in the idle page's memory
// (about 2 MiB for all of them), while loading it from the program at the first opening takes tens
// of milliseconds.
import { showToast } from "./components/Toaster";
import { t } from "./i18n";
import { lazyView, useDialogMount } from "./lib/lazyView";

export const TranscriptEditor = lazyView(() => import("./editor/TranscriptEditor"), "TranscriptEditor");
export const ExportModal = lazyView(() => import("./export/ExportModal"), "ExportModal");
export const SettingsView = lazyView(() => import("./views/SettingsView"), "SettingsView");
export const GettingStartedDialog = lazyView(() => import("./views/GettingStartedDialog"), "GettingStartedDialog");
export const HistoryView = lazyView(() => import("./views/HistoryView"), "HistoryView");
export const NotesView = lazyView(() => import("./views/NotesView"), "NotesView");

/** What the user learns when a view's chunk cannot be fetched; the view itself closes. */
export function showViewLoadFailure(): void {
  showToast("error", t("common.viewLoadFailed"));
}

/**
 * A dialog whose chunk is fetched when it first opens. When the fetch fails the dialog closes
 * (`close`) with the toast above, and its next opening fetches it again.
 */
export function useLazyDialog(open: boolean, close: () => void): { mounted: boolean; loadFailed: () => void } {
  const dialog = useDialogMount(open);
  const loadFailed = () => {
    dialog.loadFailed();
    close();
    showViewLoadFailure();
  };
  return { mounted: dialog.mounted, loadFailed };
}
