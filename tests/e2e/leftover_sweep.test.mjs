// Temporary files that a run ending mid-decode or mid-download left among the derived media and the
// link imports are gone once the program has started; finished files stay, and a second launch that
// hands over removes nothing.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram } from './harness.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'murmelo-sweep-'));
const root = join(dataHome, 'Murmelo');
// Today's temporary names, then those of earlier versions.
const leftovers = [
  join(root, 'native-decodes', '.mu-4194305-4-k3x9a2.tmp.wav'),
  join(root, 'downloads', '.mu-4194305-5-0a1b2c.tmp.mp3'),
  join(root, 'native-decodes', '0123456789abcdef.decode.16k.mono.4194305-0-123456789.tmp.wav'),
  join(root, 'media-previews', '0123456789abcdef.preview.remux.4194305-1-987654321.tmp.mp4'),
  join(root, 'downloads', 'job_m1x2_ing_a1b2c3.4194305-3-42.tmp.mp3'),
];
const finished = [
  join(root, 'native-decodes', '0123456789abcdef.decode.16k.mono.wav'),
  join(root, 'media-previews', '0123456789abcdef.preview.remux.mp4'),
  join(root, 'downloads', 'job_m1x2_ing_a1b2c3.mp3'),
];

function plant(path) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, 'bytes');
}

let app;
before(async () => {
  [...leftovers, ...finished].forEach(plant);
  app = await startProgram({ env: { XDG_DATA_HOME: dataHome } });
  await app.waitForPage();
});
after(async () => {
  await app?.close();
  rmSync(dataHome, { recursive: true, force: true });
});

test('leftover temporary files are gone by the first bridge call; finished files stay', async () => {
  assert.deepEqual(await app.invoke('get_startup_context'), { launched_from_autostart: false });
  for (const path of leftovers) assert.equal(existsSync(path), false, path);
  for (const path of finished) assert.equal(existsSync(path), true, path);
});

test('a second launch hands over to the running program and sweeps nothing', async () => {
  // As if the running program were writing this decode right now.
  const inProgress = join(root, 'native-decodes', 'fedcba9876543210.decode.16k.mono.4194305-2-5.tmp.wav');
  plant(inProgress);
  assert.equal(await app.launchAgain(), 0);
  assert.equal(existsSync(inProgress), true);
});
