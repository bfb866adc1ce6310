// The interface language: which one the page shows, and the texts in it.
import i18next, { type BackendModule, type i18n as I18n, type TOptions } from "i18next";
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

type GroupFileLoaders = Record<string, () => Promise<unknown>>;

function dictionaryBackend(loaders: GroupFileLoaders): BackendModule {
  return {
    type: "backend",
    init() {},
    read(language, _namespace, done) {
      loadDictionary(loaders, language).then(
        (dictionary) => done(null, dictionary),
        // `true`: a failed fetch is not final, the next choice of the language fetches again.
        (error: unknown) => done(error instanceof Error ? error.message : String(error), true),
      );
    },
  };
}

/** Sets up an instance with English built in and the other languages fetched from `loaders`. */
export function initTexts(instance: I18n, loaders: GroupFileLoaders, language: string): Promise<unknown> {
  return instance.use(dictionaryBackend(loaders)).init({
    resources: { en: { translation: mergeGroupFiles(englishGroupFiles).en ?? {} } },
    partialBundledLanguages: true,
    lng: language,
    fallbackLng: "en",
    supportedLngs: INTERFACE_LANGUAGES.map((entry) => entry.code),
    defaultNS: "translation",
    // Key parts may hold dots (model ids such as "parakeet-tdt-0.6b-v3") and colons.
    keySeparator: ".",
    nsSeparator: false,
    // React escapes text when it renders it; escaping here would show entities.
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
    // A chunk of the program that failed to load fails again at once: the next choice tries anew.
    maxRetries: 0,
    // A switch shows the new language once its texts have loaded; nothing waits on them meanwhile.
    react: { useSuspense: false },
  });
}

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

export const i18n = i18next.createInstance().use(initReactI18next);

/** Settles once the interface language's texts are loaded (English ones at once). */
export const i18nReady: Promise<unknown> = initTexts(i18n, laterGroupFiles, detectLocale());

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
