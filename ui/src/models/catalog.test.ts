import { describe, expect, it } from "vitest";
import {
  LanguageList,
  allowedLanguages,
  coerceLanguage,
  coerceModel,
  engineOf,
  estimateMinutes,
  languageName,
  modelDisplayName,
  modelsOfEngine,
} from "./catalog";

describe("model catalogue", () => {
  it.each([
    ["parakeet-tdt-1.1b", "de", "en"],
    ["parakeet-tdt-0.6b-v3", "ja", "auto"],
    ["parakeet-tdt-0.6b-v3", "de", "de"],
    ["small", "ja", "ja"],
    ["large", "not-a-language", "not-a-language"],
  ])("coerceLanguage(%s, %s) -> %s", (model, language, expected) => {
    expect(coerceLanguage(model, language)).toBe(expected);
  });

  it.each([
    ["parakeet", "small", "parakeet-tdt-0.6b-v3"],
    ["whisper", "parakeet-tdt-1.1b", "tiny"],
    ["whisper", "medium", "medium"],
    ["anything", "base", "base"],
  ])("coerceModel(%s, %s) -> %s", (engine, model, expected) => {
    expect(coerceModel(engine, model)).toBe(expected);
  });

  it.each([
    [30, "small", 1],
    [5400, "small", 14],
    [3600, "large", 33],
    [1800, "parakeet-tdt-0.6b-v3", 1],
  ] as const)("estimateMinutes(%d s, %s) -> %d", (seconds, model, minutes) => {
    expect(estimateMinutes(seconds, model)).toBe(minutes);
  });

  it("tells the engine by the id's prefix", () => {
    expect(engineOf("parakeet-anything")).toBe("parakeet");
    expect(engineOf("")).toBe("whisper");
    expect(modelsOfEngine("parakeet")).toEqual(["parakeet-tdt-0.6b-v3", "parakeet-tdt-1.1b"]);
    expect(modelsOfEngine("x")).toEqual(["tiny", "base", "small", "medium", "large"]);
  });

  it("lists the languages a model allows", () => {
    expect(allowedLanguages("small")).toBeNull();
    expect(allowedLanguages("parakeet-tdt-1.1b")).toEqual(["en"]);
    expect(allowedLanguages("parakeet-tdt-0.6b-v3")).toHaveLength(26);
    expect(modelDisplayName("parakeet-tdt-0.6b-v3")).toBe("Parakeet 0.6B v3");
    expect(modelDisplayName("xx")).toBeUndefined();
  });

  it("keeps 101 languages, auto first, each code once", () => {
    expect(LanguageList).toHaveLength(101);
    expect(LanguageList[0]).toEqual({ code: "auto", name: "Auto-detect" });
    expect(new Set(LanguageList.map((l) => l.code)).size).toBe(101);
    expect(LanguageList.at(-1)).toEqual({ code: "yue", name: "Cantonese" });
  });

  it.each([
    ["jw", "Javanese"],
    ["auto", "Auto-detect"],
    ["nn", "Nynorsk"],
    ["xx", "XX"],
  ])("languageName(%s) -> %s", (code, name) => {
    expect(languageName(code)).toBe(name);
  });
});
