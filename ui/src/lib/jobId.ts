// Ids the page makes for work it hands to the core: the prefix ("job" for a transcription, "ing"
// for a link import), the time in base 36 and up to six random base-36 characters.
export function makeJobId(prefix: "job" | "ing", now: number = Date.now(), random: number = Math.random()): string {
  const randomText = random.toString(36);
  const dot = randomText.indexOf(".");
  const tail = dot < 0 ? "" : randomText.slice(dot + 1, dot + 7);
  return `${prefix}_${now.toString(36)}_${tail}`;
}
