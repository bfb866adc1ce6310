import { act, renderHook } from "@testing-library/react";
import i18next from "i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { type Dictionary, loadDictionary, mergeGroupFiles } from "./groupFiles";
import {
  INTERFACE_LANGUAGES,
  LOCALE_KEY,
  type InterfaceLanguage,
  currentLanguage,
  detectLocale,
  i18n,
  initTexts,
  setLocale,
  t,
  useLocale,
} from "./index";

// Every language's texts, as the checks on their contents need them (the page loads one at a time).
const dictionaries = mergeGroupFiles(
  import.meta.glob("./locales/*/*.json", { eager: true, import: "default" }),
) as Record<InterfaceLanguage, Dictionary>;

const storageWith = (value: string | null) => ({ getItem: () => value });
const throwingStorage = { getItem: () => { throw new Error("blocked"); } };

// First in this file: no other test has switched languages yet.
describe("dictionary loading", () => {
  afterEach(() => i18n.changeLanguage("en"));

  it("holds English only at start and adds just the language switched to", async () => {
    expect(Object.keys(i18n.store.data)).toEqual(["en"]);
    await i18n.changeLanguage("de");
    expect(Object.keys(i18n.store.data).sort()).toEqual(["de", "en"]);
    expect(t("nav.history")).toBe("Verlauf");
  });

  it("runs the loaders of the chosen language only and refuses one without texts", async () => {
    const loader = (texts: object) => vi.fn(() => Promise.resolve(texts));
    const loaders = {
      "./locales/de/common.json": loader({ cancel: "Abbrechen" }),
      "./locales/de/nav.json": loader({ history: "Verlauf" }),
      "./locales/fr/common.json": loader({ cancel: "Annuler" }),
    };
    expect(await loadDictionary(loaders, "de")).toEqual({ common: { cancel: "Abbrechen" }, nav: { history: "Verlauf" } });
    expect(loaders["./locales/fr/common.json"]).not.toHaveBeenCalled();
    await expect(loadDictionary(loaders, "xx")).rejects.toThrow("no texts for language: xx");
  });
});

describe("a language whose texts fail to load", () => {
  it("is fetched again the next time it is chosen, also when it is still the language chosen", async () => {
    const load = vi
      .fn<() => Promise<unknown>>()
      .mockRejectedValueOnce(new Error("Failed to fetch dynamically imported module"))
      .mockRejectedValueOnce(new Error("Failed to fetch dynamically imported module"))
      .mockResolvedValue({ cancel: "Cancelar" });
    const texts = i18next.createInstance();
    await initTexts(texts, { "./locales/es/common.json": load }, "en");
    const cancel = () => texts.t("common.cancel");

    await texts.changeLanguage("es");
    expect(cancel()).toBe("Cancel");
    await texts.changeLanguage("en");
    await texts.changeLanguage("es");
    expect(cancel()).toBe("Cancel");
    // The language picker still shows Spanish: it is chosen once more.
    await texts.changeLanguage("es");
    expect(cancel()).toBe("Cancelar");
    expect(load).toHaveBeenCalledTimes(3);
  });
});

describe("detectLocale", () => {
  it.each([
    [null, "pt-BR", "en"],
    [null, "de-AT", "de"],
    [null, "nl_BE", "nl"],
    [null, "FR", "fr"],
    [null, "", "en"],
    [null, undefined, "en"],
    ["pl", "de-AT", "pl"],
    ["DE", "es-ES", "es"],
    ["xx", "fr-CA", "fr"],
  ])("stored %s with web view language %s -> %s", (stored, language, expected) => {
    expect(detectLocale(storageWith(stored), language)).toBe(expected);
  });

  it("ignores storage that cannot be read", () => {
    expect(detectLocale(throwingStorage, "es-MX")).toBe("es");
  });
});

describe("texts", () => {
  afterEach(() => i18n.changeLanguage("en"));

  it.each([
    ["pl", 1, "1 słowo"],
    ["pl", 22, "22 słowa"],
    ["pl", 25, "25 słów"],
    ["pl", 12, "12 słów"],
    ["pl", 1.5, "1.5 słów"],
    ["en", 1, "1 word"],
    ["en", 0, "0 words"],
    ["fr", 1000000, "1000000 mots"],
    ["es", 1000000, "1000000 palabras"],
    ["de", 2, "2 Wörter"],
  ])("%s list.words with %d -> %s", async (language, count, text) => {
    await i18n.changeLanguage(language);
    expect(t("list.words", { count })).toBe(text);
  });

  it("finds keys whose last part holds dots", async () => {
    await i18n.changeLanguage("fr");
    expect(t("models.label.parakeet-tdt-0.6b-v3")).toBe("Parakeet 0.6B v3");
    expect(t("models.selectHint.parakeet-tdt-1.1b")).toBe("~4,3 Go · meilleur anglais");
    expect(t("models.selectHint.medium")).toBe("1,5 Go");
  });

  it("shows the key path of a text missing everywhere and fills placeholders unescaped", async () => {
    await i18n.changeLanguage("de");
    expect(t("nowhere.toBeFound")).toBe("nowhere.toBeFound");
    expect(t("models.storageUsed", { size: "<1 GB>" })).toBe("Belegter Speicher: <1 GB>");
  });

  it("stores a chosen language and reports it as the current one", async () => {
    await setLocale("nl");
    expect(window.localStorage.getItem(LOCALE_KEY)).toBe("nl");
    expect(currentLanguage()).toBe("nl");
    expect(t("nav.history")).toBe("Geschiedenis");
  });
});

describe("useLocale", () => {
  afterEach(() => i18n.changeLanguage("en"));

  it("keeps one translation function until the language changes", async () => {
    const { result, rerender, unmount } = renderHook(() => useLocale());
    const first = result.current.t;
    rerender();
    expect(result.current.t).toBe(first);
    await act(() => i18n.changeLanguage("pl"));
    expect(result.current.t).not.toBe(first);
    expect(result.current.t("nav.history")).toBe("Historia");
    expect(result.current.language).toBe("pl");
    unmount();
  });
});

describe("text group files", () => {
  it("merges one file per group into one dictionary per language", () => {
    const merged = mergeGroupFiles({
      "./locales/en/common.json": { cancel: "Cancel" },
      "./locales/en/models.json": { label: { "parakeet-tdt-0.6b-v3": "Parakeet 0.6B v3" } },
      "./locales/pl/common.json": { cancel: "Anuluj" },
    });
    expect(merged).toEqual({
      en: { common: { cancel: "Cancel" }, models: { label: { "parakeet-tdt-0.6b-v3": "Parakeet 0.6B v3" } } },
      pl: { common: { cancel: "Anuluj" } },
    });
  });

  it.each([
    ["./locales/common.json", {}, "not a text group file"],
    ["./locales/en/nested/common.json", {}, "not a text group file"],
    ["./locales/en/common.json", ["Cancel"], "does not hold an object"],
    ["./locales/en/common.json", "Cancel", "does not hold an object"],
  ])("refuses %s holding %j", (path, texts, message) => {
    expect(() => mergeGroupFiles({ [path]: texts })).toThrow(message);
  });

  it("keeps a folder for each interface language and no other", () => {
    const folders = new Set(Object.keys(import.meta.glob("./locales/*/*.json")).map((path) => path.split("/")[2]));
    expect([...folders].sort()).toEqual(INTERFACE_LANGUAGES.map(({ code }) => code).sort());
  });
});

// Every later text group is held to this too: the six dictionaries must carry the
// same keys (apart from the plural forms a language's rules need), the same
// placeholders, and no empty texts.
describe("dictionary parity", () => {
  const extraPluralForms: Record<string, string[]> = { pl: ["few", "many"], fr: ["many"], es: ["many"] };
  const pluralSuffix = /_(zero|one|two|few|many|other)$/;

  function flatten(node: unknown, prefix = ""): Map<string, string> {
    const entries = new Map<string, string>();
    for (const [key, value] of Object.entries(node as Record<string, unknown>)) {
      const path = prefix ? `${prefix}.${key}` : key;
      if (typeof value === "string") entries.set(path, value);
      else for (const [k, v] of flatten(value, path)) entries.set(k, v);
    }
    return entries;
  }

  const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();
  const english = flatten(dictionaries.en);

  it.each(Object.keys(dictionaries).filter((code) => code !== "en"))("%s matches English", (code) => {
    const dictionary = flatten(dictionaries[code as keyof typeof dictionaries]);
    const extra = extraPluralForms[code] ?? [];
    const expected = new Set(english.keys());
    for (const key of english.keys()) {
      if (key.endsWith("_other")) for (const form of extra) expected.add(key.replace(/_other$/, `_${form}`));
    }
    expect([...dictionary.keys()].sort()).toEqual([...expected].sort());
    for (const [key, text] of dictionary) {
      expect(text.trim(), key).not.toBe("");
      const englishKey = english.has(key) ? key : key.replace(pluralSuffix, "_other");
      expect(placeholders(text), key).toEqual(placeholders(english.get(englishKey)!));
    }
  });

  it("has no empty English text and no lone plural form", () => {
    for (const [key, text] of english) {
      expect(text.trim(), key).not.toBe("");
      if (key.endsWith("_one")) expect(english.has(key.replace(/_one$/, "_other")), key).toBe(true);
    }
  });
});

describe("the first-run microphone texts", () => {
  const keys = ["Title", "Hint", "Button", "Requesting", "Ready", "Granted", "Denied"].map((name) => `microphone${name}`);
  const group = (code: string) => dictionaries[code as keyof typeof dictionaries].gettingStarted as Record<string, string>;

  it.each(["pl", "de", "nl", "fr", "es"])("are translated into %s and carry no diacritic", (code) => {
    for (const key of keys) {
      const text = group(code)[key]!;
      expect(text, key).not.toBe(group("en")[key]);
      expect(text, key).toMatch(/^[\x20-\x7e]+$/);
    }
  });
});
