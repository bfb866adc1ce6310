// Every file under a folder, at any depth, whose name `accept` takes.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

export function* sourceFiles(dir, accept) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* sourceFiles(path, accept);
    else if (accept(name)) yield path;
  }
}
