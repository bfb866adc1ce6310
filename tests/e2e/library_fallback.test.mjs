// A data folder that cannot hold the library: the program says so on standard error and runs on
// an in-memory library.
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, waitFor } from './harness.mjs';

let app;
const blocked = mkdtempSync(join(tmpdir(), 'murmelo-blocked-'));
before(async () => {
  // A plain file where the data folder's parent should be.
  writeFileSync(join(blocked, 'data'), 'not a folder');
  app = await startProgram({ env: { XDG_DATA_HOME: join(blocked, 'data') }, captureOutput: true });
  await app.waitForPage();
});
after(async () => {
  await app?.close();
  rmSync(blocked, { recursive: true, force: true });
});

test('the library falls back to memory with the [history] line and the program runs', async () => {
  await waitFor(() => app.output().includes('[history] falling back to in-memory db: '), 'the fallback line');
  assert.deepEqual(await app.invoke('list_transcripts'), []);
  assert.deepEqual(await app.invoke('get_startup_context'), { launched_from_autostart: false });
});
