// Each language's texts live in one file per text group, locales/<language>/<group>.json, so that
// views adding texts at the same time never edit the same file. The build merges them back into one
// dictionary per language, each group under its file name.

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
