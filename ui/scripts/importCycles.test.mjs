import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { findImportCycles } from "./importCycles.mjs";

const page = resolve(dirname(fileURLToPath(import.meta.url)), "../src");

let folder = null;
afterEach(() => {
  if (folder) rmSync(folder, { recursive: true, force: true });
  folder = null;
});

function cyclesOf(files) {
  folder = mkdtempSync(join(tmpdir(), "import-cycles-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
  return findImportCycles(folder);
}

const registry = 'import { lazyView } from "./lazy";\nexport const View = lazyView(() => import("./view"), "View");\n';

describe("import cycles", () => {
  it("the page has none", () => {
    expect(findImportCycles(page)).toEqual([]);
  });

  it.each([
    ["a value import back", { "a.ts": 'import { b } from "./b";\nexport const a = b;', "b.ts": 'import { a } from "./a";\nexport const b = 1; void a;' }, [["a.ts", "b.ts", "a.ts"]]],
    ["a type import back", { "a.ts": 'import { b } from "./b";\nexport type A = 1; void b;', "b.ts": 'import type { A } from "./a";\nexport const b: A = 1;' }, []],
    ["an inline type import back", { "a.ts": 'import { b } from "./b";\nexport type A = 1; void b;', "b.ts": 'import { type A } from "./a";\nexport const b: A = 1;' }, []],
    ["a dynamic import back", { "a.ts": 'export const load = () => import("./b");', "b.ts": 'import { load } from "./a";\nvoid load;' }, [["a.ts", "b.ts", "a.ts"]]],
    [
      "a lazy view that imports the module showing it",
      { "lazy.ts": "export const lazyView = (l: unknown, n: string) => [l, n];", "views.ts": registry, "shell.tsx": 'import { View } from "./views";\nexport const shell = View;', "view.tsx": 'import { shell } from "./shell";\nexport const View = shell;' },
      [["shell.tsx", "view.tsx", "shell.tsx"]],
    ],
    [
      "a lazy view that opens another view through the registry",
      { "lazy.ts": "export const lazyView = (l: unknown, n: string) => [l, n];", "views.ts": registry + 'export const Other = lazyView(() => import("./other"), "Other");\n', "view.tsx": 'import { Other } from "./views";\nexport const View = Other;', "other.tsx": "export const Other = 1;" },
      [],
    ],
  ])("%s", (_, files, expected) => {
    expect(cyclesOf(files)).toEqual(expected);
  });
});
