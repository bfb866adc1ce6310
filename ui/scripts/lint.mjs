// Fails when page code could render outside text as HTML. File names, transcript
// and speaker texts, error strings and release notes reach the page; React must
// render all of them as text.
import { readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { sourceFiles } from "./sourceFiles.mjs";

const forbidden = [
  /dangerouslySetInnerHTML/,
  /\.innerHTML\b/,
  /\.outerHTML\s*=/,
  /insertAdjacentHTML/,
  /document\.write(ln)?\s*\(/,
  /createContextualFragment/,
];

export function findHtmlSinks(text) {
  const hits = [];
  text.split("\n").forEach((line, index) => {
    for (const pattern of forbidden) {
      if (pattern.test(line)) hits.push({ line: index + 1, pattern: pattern.source });
    }
  });
  return hits;
}

function main() {
  const root = resolve(dirname(process.argv[1]), "..");
  let failures = 0;
  for (const file of sourceFiles(join(root, "src"), (name) => /\.(tsx?|jsx?|mjs)$/.test(name))) {
    for (const hit of findHtmlSinks(readFileSync(file, "utf8"))) {
      console.error(`${relative(root, file)}:${hit.line}: renders text as HTML (${hit.pattern})`);
      failures += 1;
    }
  }
  if (failures > 0) {
    console.error(`lint: ${failures} place(s) would render text as HTML; render it as text instead`);
    process.exit(1);
  }
  console.log("lint: no HTML sinks");
}

if (process.argv[1]?.endsWith("lint.mjs")) main();
