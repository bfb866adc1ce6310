// The user's settings record, its checks and its storage form.
import type { GpuMode, ModelId, Sensitivity } from "../lib/core";
import { coerceLanguage, isLanguageCode, isModelId } from "../models/catalog";
import { normalizeAccelerator } from "./accelerators";
import { DEFAULT_DICTATION_SHORTCUT, EARLIER_DEFAULT_SHORTCUT } from "./defaults";

export interface AppSettings {
  defaultModel: ModelId;
  defaultLanguage: string;
  defaultSensitivity: Sensitivity;
  defaultInitialPrompt: string;
  defaultGpuMode: GpuMode;
  dictationShortcut: string;
  keepRunningInTray: boolean;
  launchAtLogin: boolean;
}

export const SETTINGS_KEY = "murmelo.settings";
export const LEGACY_SETTINGS_KEY = "murmelo.settings.v1";
export const SETTINGS_VERSION = 4;

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  defaultModel: "small",
  defaultLanguage: "auto",
  defaultSensitivity: "medium",
  defaultInitialPrompt: "",
  defaultGpuMode: "metal",
  dictationShortcut: DEFAULT_DICTATION_SHORTCUT,
  keepRunningInTray: true,
  launchAtLogin: false,
});

export const SETTINGS_FIELDS = Object.keys(DEFAULT_SETTINGS) as (keyof AppSettings)[];

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

/** Checks every field on its own: a bad field takes its default, the others stay. */
export function sanitizeSettings(raw: unknown): AppSettings {
  const source = isObject(raw) ? raw : {};
  // The model comes first: which languages are valid depends on it.
  const defaultModel = isModelId(source.defaultModel) ? source.defaultModel : DEFAULT_SETTINGS.defaultModel;
  const language = isLanguageCode(source.defaultLanguage) ? source.defaultLanguage : "auto";
  const shortcut =
    typeof source.dictationShortcut === "string" ? normalizeAccelerator(source.dictationShortcut) : null;
  return {
    defaultModel,
    defaultLanguage: coerceLanguage(defaultModel, language),
    defaultSensitivity: oneOf(source.defaultSensitivity, ["low", "medium", "high"], "medium"),
    defaultInitialPrompt: typeof source.defaultInitialPrompt === "string" ? source.defaultInitialPrompt : "",
    defaultGpuMode: oneOf(source.defaultGpuMode, ["metal", "cpu"], "metal"),
    dictationShortcut: shortcut ?? DEFAULT_DICTATION_SHORTCUT,
    keepRunningInTray: booleanOr(source.keepRunningInTray, true),
    launchAtLogin: booleanOr(source.launchAtLogin, false),
  };
}

function withCurrentShortcutDefault(settings: AppSettings): AppSettings {
  return settings.dictationShortcut === EARLIER_DEFAULT_SHORTCUT
    ? { ...settings, dictationShortcut: DEFAULT_DICTATION_SHORTCUT }
    : settings;
}

function fromEnvelope(version: number, data: unknown): AppSettings {
  let settings = sanitizeSettings(data);
  // Records older than version 3 get background mode back on.
  if (version < 3 && !settings.keepRunningInTray) settings = { ...settings, keepRunningInTray: true };
  if (version < 4) settings = withCurrentShortcutDefault(settings);
  return settings;
}

function readLegacy(storage: Storage): AppSettings {
  const text = storage.getItem(LEGACY_SETTINGS_KEY);
  if (!text) return { ...DEFAULT_SETTINGS };
  const parsed: unknown = JSON.parse(text);
  if (!isObject(parsed)) return { ...DEFAULT_SETTINGS };
  return withCurrentShortcutDefault(sanitizeSettings(parsed));
}

/** The stored settings in their current form; never fails (defaults instead). */
export function loadSettings(storage: Storage = window.localStorage): AppSettings {
  try {
    const text = storage.getItem(SETTINGS_KEY);
    if (text) {
      const parsed: unknown = JSON.parse(text);
      if (isObject(parsed)) {
        if (typeof parsed.version === "number" && isObject(parsed.data)) {
          return fromEnvelope(parsed.version, parsed.data);
        }
        return withCurrentShortcutDefault(sanitizeSettings(parsed));
      }
    }
    return readLegacy(storage);
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
}

/** Writes the record in its current form; false when storage refused it (nothing was written). */
export function saveSettings(settings: AppSettings, storage: Storage = window.localStorage): boolean {
  try {
    storage.setItem(SETTINGS_KEY, JSON.stringify({ version: SETTINGS_VERSION, data: settings }));
  } catch {
    return false;
  }
  try {
    storage.removeItem(LEGACY_SETTINGS_KEY);
  } catch {
    // harmless: the older form is read only while the current one is absent
  }
  return true;
}

export function sameSettings(a: AppSettings, b: AppSettings): boolean {
  return SETTINGS_FIELDS.every((field) => a[field] === b[field]);
}
