import type { ModelRow } from "../models/ModelStore";

export interface GettingStartedDialogProps {
  open: boolean;
  currentLocale: string;
  dictationShortcut: string;
  defaultLanguage: string;
  defaultModel: string;
  models: ModelRow[];
  loadingModels: boolean;
  onLocaleChange: (code: string) => void;
  onDefaultLanguageChange: (language: string) => void;
  onShortcutChange: (shortcut: string) => void;
  onModelChange: (model: string) => void;
  onDownloadModel: (model: string) => Promise<void>;
  onContinue: () => void;
}

/** The first-run dialog; its steps come with their own work, so it draws nothing yet. */
export function GettingStartedDialog(_props: GettingStartedDialogProps) {
  return null;
}
