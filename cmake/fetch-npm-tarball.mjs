// Fetches one npm package tarball with `npm pack` into a cache folder, unless it is already there,
// and checks it against its published integrity (Subresource Integrity form, "sha512-<base64>").
// Usage: node fetch-npm-tarball.mjs <package@version> <integrity> <cache folder>
// Prints the tarball's path. Exits 1 with one line on standard error on any failure.
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync } from "node:fs";
import { join } from "node:path";

const [spec, integrity, cacheDir] = process.argv.slice(2);
if (!spec || !integrity || !cacheDir) {
  console.error("usage: fetch-npm-tarball.mjs <package@version> <integrity> <cache folder>");
  process.exit(1);
}

const [algorithm, expected] = integrity.split(/-(.*)/s);
const tarballName = spec.replace(/^@/, "").replace("/", "-").replace("@", "-") + ".tgz";
const tarball = join(cacheDir, tarballName);

function digestOf(path) {
  return createHash(algorithm).update(readFileSync(path)).digest("base64");
}

try {
  mkdirSync(cacheDir, { recursive: true });
  if (!existsSync(tarball)) {
    const staging = join(cacheDir, "staging");
    rmSync(staging, { recursive: true, force: true });
    mkdirSync(staging);
    const packed = execFileSync("npm", ["pack", spec, "--silent", "--pack-destination", staging], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "inherit"],
    }).trim().split("\n").pop();
    renameSync(join(staging, packed), tarball);
    rmSync(staging, { recursive: true, force: true });
  }
  const actual = digestOf(tarball);
  if (actual !== expected) {
    rmSync(tarball, { force: true });
    console.error(`${tarballName}: integrity mismatch: expected ${integrity}, got ${algorithm}-${actual} (file removed)`);
    process.exit(1);
  }
  process.stdout.write(tarball);
} catch (error) {
  console.error(`fetching ${spec} failed: ${error.message}`);
  process.exit(1);
}
