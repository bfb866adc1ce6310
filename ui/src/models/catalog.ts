// The page's fixed knowledge of the transcription models and languages.
import type { ModelId } from "../lib/core";

export type Engine = "whisper" | "parakeet";

export const WHISPER_MODELS: readonly ModelId[] = ["tiny", "base", "small", "medium", "large"];
export const PARAKEET_MODELS: readonly ModelId[] = ["parakeet-tdt-0.6b-v3", "parakeet-tdt-1.1b"];
export const ALL_MODELS: readonly ModelId[] = [...WHISPER_MODELS, ...PARAKEET_MODELS];
/** The two models the first-run dialog offers. */
export const FIRST_RUN_MODELS: readonly ModelId[] = ["small", "medium"];

export type QualityKey =
  | "fast"
  | "good"
  | "better"
  | "great"
  | "best"
  | "parakeetMultilingual"
  | "parakeetEnglish";

export const PARAKEET_V3_LANGUAGES: readonly string[] = [
  "auto", "bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu",
  "it", "lv", "lt", "mt", "pl", "pt", "ro", "sk", "sl", "es", "sv", "ru", "uk",
];

interface ModelEntry {
  displayName: string;
  speedFactor: number;
  sizeMb: number;
  qualityKey: QualityKey;
  languages: readonly string[] | null;
}

const MODEL_TABLE: Record<ModelId, ModelEntry> = {
  tiny: { displayName: "Whisper Tiny", speedFactor: 0.05, sizeMb: 75, qualityKey: "fast", languages: null },
  base: { displayName: "Whisper Base", speedFactor: 0.1, sizeMb: 145, qualityKey: "good", languages: null },
  small: { displayName: "Whisper Small", speedFactor: 0.15, sizeMb: 465, qualityKey: "better", languages: null },
  medium: { displayName: "Whisper Medium", speedFactor: 0.3, sizeMb: 1500, qualityKey: "great", languages: null },
  large: { displayName: "Whisper Large", speedFactor: 0.55, sizeMb: 3000, qualityKey: "best", languages: null },
  "parakeet-tdt-0.6b-v3": {
    displayName: "Parakeet 0.6B v3",
    speedFactor: 0.04,
    sizeMb: 481,
    qualityKey: "parakeetMultilingual",
    languages: PARAKEET_V3_LANGUAGES,
  },
  "parakeet-tdt-1.1b": {
    displayName: "Parakeet 1.1B",
    speedFactor: 0.05,
    sizeMb: 2087,
    qualityKey: "parakeetEnglish",
    languages: ["en"],
  },
};

export function isModelId(value: unknown): value is ModelId {
  return typeof value === "string" && (ALL_MODELS as readonly string[]).includes(value);
}

function entryOf(model: string): ModelEntry | undefined {
  return isModelId(model) ? MODEL_TABLE[model] : undefined;
}

export const MODEL_SPEED_FACTOR = (model: ModelId) => MODEL_TABLE[model].speedFactor;
export const MODEL_SIZE_MB = (model: ModelId) => MODEL_TABLE[model].sizeMb;
export const MODEL_QUALITY_KEY = (model: ModelId) => MODEL_TABLE[model].qualityKey;

export function engineOf(model: string): Engine {
  return model.startsWith("parakeet-") ? "parakeet" : "whisper";
}

export function modelsOfEngine(engine: string): ModelId[] {
  return engine === "parakeet" ? [...PARAKEET_MODELS] : [...WHISPER_MODELS];
}

export function coerceModel(engine: string, model: string): ModelId {
  const models = modelsOfEngine(engine);
  return (models as string[]).includes(model) ? (model as ModelId) : models[0]!;
}

/** The languages a model offers, or null when it takes every language. */
export function allowedLanguages(model: string): readonly string[] | null {
  return entryOf(model)?.languages ?? null;
}

export function coerceLanguage(model: string, language: string): string {
  const allowed = allowedLanguages(model);
  if (allowed === null) return language;
  if (allowed.length === 1) return allowed[0]!;
  return allowed.includes(language) ? language : allowed[0]!;
}

export function estimateMinutes(durationSeconds: number, model: ModelId): number {
  return Math.max(1, Math.round((durationSeconds * MODEL_SPEED_FACTOR(model)) / 60));
}

export function modelDisplayName(model: string): string | undefined {
  return entryOf(model)?.displayName;
}

export interface Language {
  code: string;
  name: string;
}

/** Every transcription language in the order all choosers keep; names stay English. */
export const LanguageList: readonly Language[] = (
  [
    ["auto", "Auto-detect"], ["en", "English"], ["zh", "Chinese"], ["de", "German"],
    ["es", "Spanish"], ["ru", "Russian"], ["ko", "Korean"], ["fr", "French"],
    ["ja", "Japanese"], ["pt", "Portuguese"], ["tr", "Turkish"], ["pl", "Polish"],
    ["ca", "Catalan"], ["nl", "Dutch"], ["ar", "Arabic"], ["sv", "Swedish"],
    ["it", "Italian"], ["id", "Indonesian"], ["hi", "Hindi"], ["fi", "Finnish"],
    ["vi", "Vietnamese"], ["he", "Hebrew"], ["uk", "Ukrainian"], ["el", "Greek"],
    ["ms", "Malay"], ["cs", "Czech"], ["ro", "Romanian"], ["da", "Danish"],
    ["hu", "Hungarian"], ["ta", "Tamil"], ["no", "Norwegian"], ["th", "Thai"],
    ["ur", "Urdu"], ["hr", "Croatian"], ["bg", "Bulgarian"], ["lt", "Lithuanian"],
    ["la", "Latin"], ["mi", "Maori"], ["ml", "Malayalam"], ["cy", "Welsh"],
    ["sk", "Slovak"], ["te", "Telugu"], ["fa", "Persian"], ["lv", "Latvian"],
    ["bn", "Bengali"], ["sr", "Serbian"], ["az", "Azerbaijani"], ["sl", "Slovenian"],
    ["kn", "Kannada"], ["et", "Estonian"], ["mk", "Macedonian"], ["br", "Breton"],
    ["eu", "Basque"], ["is", "Icelandic"], ["hy", "Armenian"], ["ne", "Nepali"],
    ["mn", "Mongolian"], ["bs", "Bosnian"], ["kk", "Kazakh"], ["sq", "Albanian"],
    ["sw", "Swahili"], ["gl", "Galician"], ["mr", "Marathi"], ["pa", "Punjabi"],
    ["si", "Sinhala"], ["km", "Khmer"], ["sn", "Shona"], ["yo", "Yoruba"],
    ["so", "Somali"], ["af", "Afrikaans"], ["oc", "Occitan"], ["ka", "Georgian"],
    ["be", "Belarusian"], ["tg", "Tajik"], ["sd", "Sindhi"], ["gu", "Gujarati"],
    ["am", "Amharic"], ["yi", "Yiddish"], ["lo", "Lao"], ["uz", "Uzbek"],
    ["fo", "Faroese"], ["ht", "Haitian Creole"], ["ps", "Pashto"], ["tk", "Turkmen"],
    ["nn", "Nynorsk"], ["mt", "Maltese"], ["sa", "Sanskrit"], ["lb", "Luxembourgish"],
    ["my", "Myanmar"], ["bo", "Tibetan"], ["tl", "Tagalog"], ["mg", "Malagasy"],
    ["as", "Assamese"], ["tt", "Tatar"], ["haw", "Hawaiian"], ["ln", "Lingala"],
    ["ha", "Hausa"], ["ba", "Bashkir"], ["jw", "Javanese"], ["su", "Sundanese"],
    ["yue", "Cantonese"],
  ] as const
).map(([code, name]) => ({ code, name }));

const languageCodes = new Set(LanguageList.map((language) => language.code));

export function isLanguageCode(value: unknown): value is string {
  return typeof value === "string" && languageCodes.has(value);
}

export function languageName(code: string): string {
  return LanguageList.find((language) => language.code === code)?.name ?? code.toUpperCase();
}
