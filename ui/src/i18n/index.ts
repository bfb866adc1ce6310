// The interface language: which one the page shows, and the texts in it.
import i18next, { type BackendModule, type TOptions } from "i18next";
import { useMemo } from "react";
import { initReactI18next, useTranslation } from "react-i18next";
import { loadDictionary, mergeGroupFiles } from "./groupFiles";

export const INTERFACE_LANGUAGES = [
  { code: "en", name: "English" },
  { code: "pl", name: "Polski" },
  { code: "de", name: "Deutsch" },
  { code: "nl", name: "Nederlands" },
  { code: "fr", name: "Français" },
  { code: "es", name: "Español" },
] as const;

export type InterfaceLanguage = (typeof INTERFACE_LANGUAGES)[number]["code"];

export const LOCALE_KEY = "murmelo.locale.v1";

// English is the fallback for any missing text, so it is always there; the build puts each other
// language's group files into one chunk of their own, fetched when that language is shown.
const englishGroupFiles = import.meta.glob("./locales/en/*.json", { eager: true, import: "default" });
const laterGroupFiles = import.meta.glob(["./locales/*/*.json", "!./locales/en/*.json"], { import: "default" });

const dictionaryBackend: BackendModule = {
  type: "backend",
  init() {},
  read(language, _namespace, done) {
    loadDictionary(laterGroupFiles, language).then(
      (dictionary) => done(null, dictionary),
      (error: unknown) => done(error instanceof Error ? error.message : String(error), false),
    );
  },
};

export function isInterfaceLanguage(code: unknown): code is InterfaceLanguage {
  return INTERFACE_LANGUAGES.some((language) => language.code === code);
}

/** The stored choice when it is exactly one of the six codes, else the web view's language. */
export function detectLocale(
  storage: Pick<Storage, "getItem"> | null = safeLocalStorage(),
  webViewLanguage: string | undefined = navigator.language,
): InterfaceLanguage {
  try {
    const stored = storage?.getItem(LOCALE_KEY);
    if (isInterfaceLanguage(stored)) return stored;
  } catch {
    // unreadable storage: fall back to the web view's language
  }
  const primary = (webViewLanguage || "en").toLowerCase().split(/[-_]/)[0];
  return isInterfaceLanguage(primary) ? primary : "en";
}

function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export const i18n = i18next.createInstance();

/** Settles once the interface language's texts are loaded (English ones at once). */
export const i18nReady: Promise<unknown> = i18n.use(dictionaryBackend).use(initReactI18next).init({
  resources: { en: { translation: mergeGroupFiles(englishGroupFiles).en ?? {} } },
  partialBundledLanguages: true,
  lng: detectLocale(),
  fallbackLng: "en",
  supportedLngs: INTERFACE_LANGUAGES.map((language) => language.code),
  defaultNS: "translation",
  // Key parts may hold dots (model ids such as "parakeet-tdt-0.6b-v3") and colons.
  keySeparator: ".",
  nsSeparator: false,
  // React escapes text when it renders it; escaping here would show entities.
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
  // A switch shows the new language once its texts have loaded; nothing waits on them meanwhile.
  react: { useSuspense: false },
});

/** Stores the chosen language and shows every text of the page in it once its texts are loaded. */
export function setLocale(code: string): Promise<unknown> {
  try {
    window.localStorage.setItem(LOCALE_KEY, code);
  } catch {
    // the choice still holds for this page
  }
  return i18n.changeLanguage(code);
}

/** The language the page shows now, as other parts of the program are told it. */
export function currentLanguage(): string {
  return i18n.resolvedLanguage || i18n.language || "en";
}

export function t(key: string, values?: TOptions): string {
  return i18n.t(key, values) as string;
}

export type Translate = (key: string, values?: TOptions) => string;

/**
 * The translation function and current language for a component; re-renders on a switch. The
 * function stays the same object until the language changes, so hooks may depend on it.
 */
export function useLocale(): { t: Translate; language: string } {
  const { t: translate, i18n: instance } = useTranslation();
  const t = useMemo<Translate>(() => (key, values) => translate(key, values) as string, [translate]);
  return { t, language: instance.resolvedLanguage || instance.language || "en" };
}
