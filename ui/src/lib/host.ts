// The host's own operations ("plugin:" names) that the page uses. Each is
// checked by the host against the calling window's permissions.
import { currentWindowLabel, invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export const currentWindow = {
  label: currentWindowLabel,
  startDragging: () => invoke<null>("plugin:window|start_dragging", { label: currentWindowLabel() }),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize", { label: currentWindowLabel() }),
  hide: () => invoke<null>("plugin:window|hide", { label: currentWindowLabel() }),
};

/** Labels of every open window of the program. */
export function allWindowLabels(): Promise<string[]> {
  return invoke<string[]>("plugin:window|get_all_windows");
}

export function hideWindow(label: string): Promise<null> {
  return invoke<null>("plugin:window|hide", { label });
}

export function setDockVisibility(visible: boolean): Promise<null> {
  return invoke<null>("plugin:app|set_dock_visibility", { visible });
}

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<null>("plugin:autostart|enable"),
  disable: () => invoke<null>("plugin:autostart|disable"),
};

/** The chosen path (or paths with `multiple`), or null when the dialog was cancelled. */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

export function openUrl(url: string): Promise<null> {
  return invoke<null>("plugin:opener|open_url", { url });
}

export function openPath(path: string): Promise<null> {
  return invoke<null>("plugin:opener|open_path", { path });
}

/** Plain text onto the system clipboard through the host (the web view's own refuses outside a gesture). */
export function writeClipboardText(text: string): Promise<null> {
  return invoke<null>("plugin:clipboard-manager|write_text", { text });
}
