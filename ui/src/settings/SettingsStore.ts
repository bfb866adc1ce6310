// The settings as every view sees them: one store per view, kept in step through
// storage and notifications rather than shared memory, so stores in other windows
// converge too.
import { useCallback, useEffect, useRef, useState } from "react";
import { SETTINGS_EVENT, notifySettingsChanged } from "../lib/pageEvents";
import { useCoreEvent } from "../lib/useCoreEvent";
import { loadSettings, sameSettings, saveSettings, type AppSettings } from "./appSettings";

export interface SettingsStore {
  settings: AppSettings;
  update: (patch: Partial<AppSettings>) => void;
}

export function useSettingsStore(): SettingsStore {
  const [settings, setSettings] = useState<AppSettings>(() => loadSettings());
  const latest = useRef(settings);
  // What storage held when it refused this store's change. Until storage holds something else,
  // reloads keep the change in memory instead of putting the old record back.
  const refusedOver = useRef<AppSettings | null>(null);

  const replace = useCallback((next: AppSettings) => {
    latest.current = next;
    setSettings(next);
  }, []);

  // Keeps the same object when nothing changed, so that nothing depending on it runs again.
  const reload = useCallback(() => {
    const loaded = loadSettings();
    if (refusedOver.current) {
      if (sameSettings(refusedOver.current, loaded)) return;
      refusedOver.current = null;
    }
    if (!sameSettings(latest.current, loaded)) replace(loaded);
  }, [replace]);

  useEffect(() => {
    // Rewrites an older or damaged record in the current form on the first load of a page.
    saveSettings(latest.current);
    window.addEventListener(SETTINGS_EVENT, reload);
    window.addEventListener("storage", reload);
    return () => {
      window.removeEventListener(SETTINGS_EVENT, reload);
      window.removeEventListener("storage", reload);
    };
  }, [reload]);

  useCoreEvent("settings:changed", reload);

  const update = useCallback(
    (patch: Partial<AppSettings>) => {
      const next = { ...latest.current, ...patch };
      // The new record is current before the notification, so that this store's own
      // reload replaces a patched value the checks change by its checked form.
      replace(next);
      if (saveSettings(next)) refusedOver.current = null;
      else refusedOver.current ??= loadSettings();
      try {
        notifySettingsChanged();
      } catch {
        // a failing listener of another store must not undo this change
      }
    },
    [replace],
  );

  return { settings, update };
}
