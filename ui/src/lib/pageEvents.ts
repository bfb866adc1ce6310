// Events of the page itself, never seen by the core.

export const SETTINGS_EVENT = "murmelo:settings";
export const HISTORY_EVENT = "murmelo:history";
export const EXPORT_EVENT = "murmelo:export";

export type ExportFormat = "txt" | "md" | "pdf" | "srt" | "vtt";

/** Tells every settings store of this page to reload from storage. */
export function notifySettingsChanged(): void {
  window.dispatchEvent(new CustomEvent(SETTINGS_EVENT));
}

/** Tells the transcript lists of this page to reload. */
export function notifyHistoryChanged(): void {
  window.dispatchEvent(new CustomEvent(HISTORY_EVENT));
}

/** Asks the open transcript editor to export in a format. */
export function requestExport(format: ExportFormat): void {
  document.dispatchEvent(new CustomEvent<ExportFormat>(EXPORT_EVENT, { detail: format }));
}
