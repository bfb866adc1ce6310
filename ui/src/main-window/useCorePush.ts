// Hands the user's settings to the core and the desktop: at the first appearance in
// a fixed order, then each whenever its own value changes. Failures only reach the
// console; the next change of the value tries again.
import { useEffect } from "react";
import { emit } from "../lib/bridge";
import { callCore } from "../lib/core";
import { allWindowLabels, autostart, hideWindow, setDockVisibility } from "../lib/host";
import type { AppSettings } from "../settings/appSettings";

function logFailure(tag: string) {
  return (error: unknown) => console.error(`[${tag}]`, error);
}

/** Hides the main window (or the first there is) and the dock icon; errors are ignored. */
export async function hideMainWindowAndDock(): Promise<void> {
  const labels = await allWindowLabels().catch(() => [] as string[]);
  const label = labels.includes("main") ? "main" : labels[0];
  if (label !== undefined) await hideWindow(label).catch(() => undefined);
  await setDockVisibility(false).catch(() => undefined);
}

export function useCorePush(settings: AppSettings, interfaceLanguage: string): void {
  const { keepRunningInTray, dictationShortcut, launchAtLogin } = settings;
  const { defaultModel, defaultLanguage, defaultSensitivity, defaultGpuMode } = settings;

  useEffect(() => {
    callCore("set_background_mode", { enabled: keepRunningInTray }).catch(logFailure("set_background_mode"));
  }, [keepRunningInTray]);

  useEffect(() => {
    emit("settings:changed", settings).catch(() => undefined);
  }, [settings]);

  useEffect(() => {
    callCore("set_dictation_shortcut", { shortcut: dictationShortcut }).catch(
      logFailure("set_dictation_shortcut"),
    );
  }, [dictationShortcut]);

  useEffect(() => {
    callCore("set_native_dictation_settings", {
      settings: {
        defaultModel,
        transcriptionLanguage: defaultLanguage,
        defaultSensitivity,
        defaultGpuMode,
      },
    }).catch(logFailure("set_native_dictation_settings"));
  }, [defaultModel, defaultLanguage, defaultSensitivity, defaultGpuMode]);

  useEffect(() => {
    callCore("set_native_dictation_locale", { interfaceLanguage }).catch(
      logFailure("set_native_dictation_locale"),
    );
  }, [interfaceLanguage]);

  // A run that a newer change has overtaken (its effect cleaned up) stops after its question.
  useEffect(() => {
    let overtaken = false;
    (async () => {
      const enabled = await autostart.isEnabled();
      if (overtaken) return;
      if (launchAtLogin && !enabled) await autostart.enable();
      else if (!launchAtLogin && enabled) await autostart.disable();
    })().catch(logFailure("autostart"));
    return () => {
      overtaken = true;
    };
  }, [launchAtLogin]);

  useEffect(() => {
    let overtaken = false;
    (async () => {
      const context = await callCore("get_startup_context");
      if (context.launched_from_autostart && keepRunningInTray && !overtaken) await hideMainWindowAndDock();
    })().catch(logFailure("startup_context"));
    return () => {
      overtaken = true;
    };
  }, [keepRunningInTray]);
}
