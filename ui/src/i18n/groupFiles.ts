// Each language's texts live in one file per text group, locales/<language>/<group>.json, so that
// views adding texts at the same time never edit the same file. The build merges them back into one
// dictionary per language, each group under its file name. English is built into the page; every
// other language is fetched only when it is shown.

export type Dictionary = Record<string, unknown>;

const GROUP_FILE = /(?:^|\/)locales\/([^/]+)\/([^/]+)\.json$/;

/** Merges group files, keyed by their paths, into one dictionary per language folder. */
export function mergeGroupFiles(files: Record<string, unknown>): Record<string, Dictionary> {
  const dictionaries: Record<string, Dictionary> = {};
  for (const [path, texts] of Object.entries(files)) {
    const match = GROUP_FILE.exec(path);
    if (!match) throw new Error(`not a text group file: ${path}`);
    const [, language, group] = match as unknown as [string, string, string];
    if (typeof texts !== "object" || texts === null || Array.isArray(texts)) {
      throw new Error(`text group file does not hold an object: ${path}`);
    }
    const dictionary = (dictionaries[language] ??= {});
    dictionary[group] = texts;
  }
  return dictionaries;
}

/** Loads and merges the group files of one language, from loaders keyed by their paths. */
export async function loadDictionary(
  loaders: Record<string, () => Promise<unknown>>,
  language: string,
): Promise<Dictionary> {
  const own = Object.entries(loaders).filter(([path]) => GROUP_FILE.exec(path)?.[1] === language);
  if (own.length === 0) throw new Error(`no texts for language: ${language}`);
  const files = await Promise.all(own.map(async ([path, load]) => [path, await load()] as const));
  return mergeGroupFiles(Object.fromEntries(files))[language] ?? {};
}
