// What the menu's items and the window's shortcuts do, as plain data, so that
// both roads to an action (menu event or key press) end in the same place.
import type { ExportFormat } from "../lib/pageEvents";

export type View = "workspace" | "notes" | "history" | "settings";
export type RailMode = "dropzone" | "transcript" | "notes";
export type ActiveRail = RailMode | Exclude<View, "workspace">;

export type ShellAction =
  | { kind: "fresh" }
  | { kind: "show"; view: View }
  | { kind: "new"; clearFile: boolean }
  | { kind: "open" }
  | { kind: "export"; format: ExportFormat }
  | { kind: "editorKey"; key: "c" | "f"; shift: boolean }
  // A key the page keeps from the menu without doing anything (Ctrl+N while typing).
  | { kind: "keepTyping" };

const MENU_ACTIONS: Record<string, ShellAction> = {
  new: { kind: "new", clearFile: true },
  open: { kind: "open" },
  export_txt: { kind: "export", format: "txt" },
  export_md: { kind: "export", format: "md" },
  export_pdf: { kind: "export", format: "pdf" },
  export_srt: { kind: "export", format: "srt" },
  export_vtt: { kind: "export", format: "vtt" },
  copy_all: { kind: "editorKey", key: "c", shift: true },
  find: { kind: "editorKey", key: "f", shift: false },
  view_drop: { kind: "fresh" },
  view_notes: { kind: "show", view: "notes" },
  view_history: { kind: "show", view: "history" },
  view_settings: { kind: "show", view: "settings" },
  help_about: { kind: "show", view: "settings" },
};

/** The action of an application-menu item; null for ids the page does not handle. */
export function menuAction(id: unknown): ShellAction | null {
  return typeof id === "string" && Object.hasOwn(MENU_ACTIONS, id) ? MENU_ACTIONS[id]! : null;
}

const TEXT_INPUT_TYPES = new Set([
  "text", "search", "email", "url", "tel", "password", "number", "date", "datetime-local",
  "month", "week", "time",
]);

function isTextField(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}

type ShortcutEvent = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "target">;

/**
 * The action of a key press in the main window, or null when it is not one of its shortcuts. The page
 * sees a key before the menu does; every key with an action is claimed (its default prevented).
 */
export function keyAction(event: ShortcutEvent): ShellAction | null {
  if (!event.metaKey && !event.ctrlKey) return null;
  switch (event.key.toLowerCase()) {
    case "1":
      return { kind: "fresh" };
    case "2":
      return { kind: "show", view: "notes" };
    case "3":
      return { kind: "show", view: "history" };
    case ",":
      return { kind: "show", view: "settings" };
    case "n":
      // Typing stays typing: the key is still claimed, so the menu's accelerator does not run it.
      return isTextField(event.target) ? { kind: "keepTyping" } : { kind: "new", clearFile: false };
    default:
      return null;
  }
}

export interface ShellState {
  view: View;
  openHistoryId: string | null;
  externalFilePath: string | null;
  resetToken: number;
  railMode: RailMode;
}

export const initialShellState: ShellState = {
  view: "workspace",
  openHistoryId: null,
  externalFilePath: null,
  resetToken: 0,
  railMode: "dropzone",
};

export type ShellChange =
  | ShellAction
  | { kind: "openTranscript"; id: string }
  | { kind: "openFile"; path: string }
  | { kind: "consumedHistoryId" }
  | { kind: "consumedFile" }
  | { kind: "railMode"; mode: RailMode };

/** The shell's state after a change; actions with effects outside the state leave it as it is. */
export function shellReducer(state: ShellState, change: ShellChange): ShellState {
  switch (change.kind) {
    case "show":
      return change.view === "workspace"
        ? { ...state, view: "workspace" }
        : { ...state, view: change.view, openHistoryId: null };
    case "fresh":
      return {
        ...state,
        view: "workspace",
        openHistoryId: null,
        externalFilePath: null,
        resetToken: state.resetToken + 1,
        railMode: "dropzone",
      };
    case "new":
      return {
        ...state,
        view: "workspace",
        openHistoryId: null,
        externalFilePath: change.clearFile ? null : state.externalFilePath,
      };
    case "openTranscript":
      return { ...state, view: "workspace", openHistoryId: change.id };
    case "openFile":
      return { ...state, view: "workspace", externalFilePath: change.path };
    case "consumedHistoryId":
      return { ...state, openHistoryId: null };
    case "consumedFile":
      return { ...state, externalFilePath: null };
    case "railMode":
      return { ...state, railMode: change.mode };
    default:
      return state;
  }
}

/** The rail item shown as active: the Workspace's own mode while it is shown. */
export function activeRail(state: ShellState): ActiveRail {
  return state.view === "workspace" ? state.railMode : state.view;
}
