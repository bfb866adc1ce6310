import { useCallback, useEffect, useEffectEvent, useReducer, useRef, useState } from "react";
import { showToast } from "../components/Toaster";
import { setLocale, useLocale } from "../i18n";
import { errorText } from "../lib/errors";
import { openDialog } from "../lib/host";
import {
  GettingStartedDialog,
  HistoryView,
  NotesView,
  SettingsView,
  showViewLoadFailure,
  useLazyDialog,
} from "../lazyViews";
import { acceptedMediaExtensions } from "../lib/media";
import { requestExport } from "../lib/pageEvents";
import { useCoreEvent } from "../lib/useCoreEvent";
import type { ModelId } from "../lib/core";
import { FIRST_RUN_MODELS } from "../models/catalog";
import { useModelStore, type ModelRow } from "../models/ModelStore";
import { useSettingsStore } from "../settings/SettingsStore";
import { Workspace } from "../views/Workspace";
import { NavigationRail } from "./NavigationRail";
import { TitleBar } from "./TitleBar";
import {
  activeRail,
  initialShellState,
  keyAction,
  menuAction,
  shellReducer,
  type RailMode,
  type ShellAction,
} from "./shellActions";
import { useCorePush } from "./useCorePush";

function dispatchEditorKey(key: "c" | "f", shift: boolean) {
  document.dispatchEvent(
    new KeyboardEvent("keydown", { key, metaKey: true, shiftKey: shift, bubbles: true, cancelable: true }),
  );
}

export function MainWindowView() {
  const { t, language } = useLocale();
  const { settings, update } = useSettingsStore();
  const models = useModelStore();
  const [shell, change] = useReducer(shellReducer, initialShellState);
  const [firstRunOpen, setFirstRunOpen] = useState(false);

  useCorePush(settings, language);

  // A recording running in the Workspace: a file opened now would replace it, so Open does nothing meanwhile.
  const recording = useRef(false);
  const onRecordingChange = useCallback((now: boolean) => {
    recording.current = now;
  }, []);

  const openFile = useCallback(async () => {
    if (recording.current) return;
    try {
      const chosen = await openDialog({
        multiple: false,
        directory: false,
        filters: [{ name: "Audio / Video", extensions: [...acceptedMediaExtensions] }],
      });
      if (typeof chosen === "string") change({ kind: "openFile", path: chosen });
    } catch (error) {
      console.error("[dialog]", error);
      showToast("error", errorText(t, error));
    }
  }, [t]);

  const perform = useCallback(
    (action: ShellAction) => {
      switch (action.kind) {
        case "open":
          void openFile();
          return;
        case "export":
          requestExport(action.format);
          return;
        case "editorKey":
          dispatchEditorKey(action.key, action.shift);
          return;
        case "keepTyping":
          return;
        default:
          change(action);
      }
    },
    [openFile],
  );

  useCoreEvent("menu", ({ payload }) => {
    const action = menuAction(payload);
    if (action) perform(action);
  });

  // The page sees a key before the menu does: claiming it keeps the menu from running it too.
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    const action = keyAction(event);
    if (!action) return;
    event.preventDefault();
    perform(action);
  });

  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);

  const noModelDownloaded = !models.loading && models.models.every((row) => !row.downloaded);

  // Each new model list is checked once, while rendering, so deleting the last model opens the
  // dialog again.
  const [checkedModels, setCheckedModels] = useState<ModelRow[] | null>(null);
  if (checkedModels !== models.models) {
    setCheckedModels(models.models);
    if (noModelDownloaded) setFirstRunOpen(true);
  }

  useEffect(() => {
    if (firstRunOpen && noModelDownloaded && !FIRST_RUN_MODELS.includes(settings.defaultModel)) {
      update({ defaultModel: "small" });
    }
  }, [firstRunOpen, noModelDownloaded, settings.defaultModel, update]);

  const firstRun = useLazyDialog(firstRunOpen, () => setFirstRunOpen(false));
  // A view that cannot load gives way to the Workspace; opened again, it is fetched anew.
  const viewLoadFailed = useCallback(() => {
    change({ kind: "show", view: "workspace" });
    showViewLoadFailure();
  }, []);

  const onRailModeChange = useCallback((mode: RailMode) => change({ kind: "railMode", mode }), []);
  const onConsumedHistoryId = useCallback(() => change({ kind: "consumedHistoryId" }), []);
  const onConsumedExternalFile = useCallback(() => change({ kind: "consumedFile" }), []);
  const openTranscript = useCallback((id: string) => change({ kind: "openTranscript", id }), []);

  return (
    <div className="flex h-full flex-col bg-canvas text-text-primary">
      <TitleBar />
      <div className="flex min-h-0 flex-1">
        <NavigationRail
          activeRail={activeRail(shell)}
          onNavigate={(view) => change({ kind: "show", view })}
          onNavigateToDropzone={() => change({ kind: "fresh" })}
          onNavigateToTranscript={() => change({ kind: "show", view: "workspace" })}
        />
        <main className="flex min-w-0 flex-1 flex-col bg-canvas" aria-label={t("app.wordmark")}>
          {shell.view === "workspace" ? (
            <Workspace
              openHistoryId={shell.openHistoryId}
              onConsumedHistoryId={onConsumedHistoryId}
              externalFilePath={shell.externalFilePath}
              onConsumedExternalFile={onConsumedExternalFile}
              resetToken={shell.resetToken}
              onRailModeChange={onRailModeChange}
              onRecordingChange={onRecordingChange}
            />
          ) : null}
          {shell.view === "notes" ? <NotesView onOpen={openTranscript} onLoadFailed={viewLoadFailed} /> : null}
          {shell.view === "history" ? <HistoryView onOpen={openTranscript} onLoadFailed={viewLoadFailed} /> : null}
          {shell.view === "settings" ? <SettingsView onLoadFailed={viewLoadFailed} /> : null}
        </main>
      </div>
      {firstRun.mounted ? (
        <GettingStartedDialog
          onLoadFailed={firstRun.loadFailed}
          open={firstRunOpen}
          currentLocale={language}
          dictationShortcut={settings.dictationShortcut}
          defaultLanguage={settings.defaultLanguage}
          defaultModel={settings.defaultModel}
          models={models.models}
          loadingModels={models.loading}
          onLocaleChange={setLocale}
          onDefaultLanguageChange={(defaultLanguage) => update({ defaultLanguage })}
          onShortcutChange={(dictationShortcut) => update({ dictationShortcut })}
          onModelChange={(model) => update({ defaultModel: model as ModelId })}
          onDownloadModel={models.download}
          onContinue={() => setFirstRunOpen(false)}
        />
      ) : null}
    </div>
  );
}
