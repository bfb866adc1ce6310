// The History and Notes lists, the Settings view and the first-run dialog in the real program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Keys, startProgram, waitFor } from './harness.mjs';

const LIBRARY_SIZE = 300;

let app;
let feed;
let feedVersion = '0.0.0';

const page = (script, ...args) => app.page(script, ...args);
const shownView = () => page('return document.querySelector("[data-view]")?.dataset.view ?? null');
const rowNames = () => app.transcriptRowNames();
const clickButton = (name, within) => app.clickButton(name, within);
const typeInto = (selector, text) => app.typeInto(selector, text);
const storedSettings = async () => JSON.parse((await page('return localStorage.getItem("murmelo.settings")')) ?? '{}').data;
const bodyText = () => page('return document.body.innerText');
const dialogShown = () => page('return document.querySelector("[role=dialog]") !== null');

function startFeed() {
  const server = createServer((request, response) => {
    if (!request.url.endsWith('/latest.json')) {
      response.writeHead(404).end();
      return;
    }
    const manifest = { version: feedVersion, notes: 'Faster lists', url: 'http://127.0.0.1:9/murmelo.deb' };
    response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Fills the library with `LIBRARY_SIZE` transcripts of files (every 50th mentions a budget) and one
// voice note, through the database file the core has opened.
function seedLibrary(database) {
  const now = Math.floor(Date.now() / 1000);
  const statements = ['BEGIN;'];
  for (let i = 0; i < LIBRARY_SIZE; i += 1) {
    const id = `t${String(i).padStart(3, '0')}`;
    statements.push(
      `INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count, created_at, source_type)
       VALUES ('${id}', '/media/${id}.wav', 'recording-${String(i).padStart(3, '0')}.wav', 'small', 'en', 65400, 4, ${now - i}, 'file');`,
      `INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text)
       VALUES ('${id}', 0, 0, 1000, '${i % 50 === 0 ? 'the quarterly budget review' : 'nothing to see here'}');`,
    );
  }
  statements.push(
    `INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count, created_at, source_type)
     VALUES ('note1', '/media/note1.m4a', 'memo', 'small', 'en', 4000, 2, ${now}, 'microphone');`,
    'COMMIT;',
  );
  execFileSync('sqlite3', [database], { input: statements.join('\n') });
}

before(async () => {
  feed = await startFeed();
  app = await startProgram({
    env: { LANG: 'C.UTF-8', MURMELO_UPDATE_BASE_URL: `http://127.0.0.1:${feed.address().port}` },
  });
  await app.waitForPage();
});

after(async () => {
  await app?.close();
  feed?.close();
});

test('the first-run dialog opens on a fresh data root and not once a model is on disk', async () => {
  await waitFor(dialogShown, 'the first-run dialog');
  assert.match(await bodyText(), /Getting started/);
  assert.equal(await clickButton('Continue'), false, 'Continue is disabled while nothing is downloaded');

  const models = join(app.state, 'data', 'Murmelo', 'models');
  mkdirSync(models, { recursive: true });
  writeFileSync(join(models, 'ggml-small.bin'), 'a model');
  await app.session.command('POST', '/refresh', {});
  await app.waitForPage();
  await waitFor(() => page('return !!document.querySelector("nav")'), 'the rail');
  await waitFor(async () => !(await dialogShown()) && (await page('return !!document.querySelector("main")')), 'the page');
  // The list of models has arrived by the time the Settings view shows it; the dialog stayed shut.
  await app.session.pressKeys(Keys.CONTROL, ',');
  await waitFor(async () => (await shownView()) === 'settings', 'the Settings view');
  assert.equal(await dialogShown(), false);
});

test('History searches a large library, deletes a row; Notes renames a voice note', async () => {
  await app.invoke('list_transcripts');
  seedLibrary(join(app.state, 'data', 'Murmelo', 'history.db'));
  await app.session.pressKeys(Keys.CONTROL, '3');
  // Only the rows on screen are in the page; each names the size of the whole list.
  const listSize = () => page('return document.querySelector(\'[data-testid="transcript-row"]\')?.getAttribute("aria-setsize");');
  await waitFor(async () => (await listSize()) === String(LIBRARY_SIZE), `${LIBRARY_SIZE} entries in History`);
  assert.equal((await rowNames())[0], 'recording-000.wav');
  assert.ok((await rowNames()).length < LIBRARY_SIZE / 2, 'rows off screen are left out of the page');

  await typeInto('input[type=search]', 'budget');
  await waitFor(
    async () => JSON.stringify(await rowNames()) === JSON.stringify([0, 50, 100, 150, 200, 250].map(
      (i) => `recording-${String(i).padStart(3, '0')}.wav`)),
    'the content matches of "budget"',
  );
  await typeInto('input[type=search]', 'RECORDING-29');
  await waitFor(async () => (await rowNames()).length === 10, 'the file-name matches of "RECORDING-29"');

  assert.ok(await clickButton('Delete', '[data-testid="transcript-row"]'));
  await waitFor(async () => !(await rowNames()).includes('recording-290.wav'), 'the deleted row to go');
  const left = await app.invoke('list_transcripts');
  assert.equal(left.length, LIBRARY_SIZE);
  assert.ok(!left.some((entry) => entry.id === 't290'));

  await app.session.pressKeys(Keys.CONTROL, '2');
  await waitFor(async () => JSON.stringify(await rowNames()) === '["memo"]', 'the voice note');
  assert.ok(await clickButton('Rename note'));
  await typeInto('input[placeholder="Note title"]', '  Groceries ');
  await page(`document.querySelector('input[placeholder="Note title"]')
    .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  await waitFor(async () => JSON.stringify(await rowNames()) === '["Groceries"]', 'the renamed note');
  const note = (await app.invoke('list_transcripts')).find((entry) => entry.id === 'note1');
  assert.equal(note.fileName, 'Groceries');
});

test('a shortcut recorded with real keys is stored, Ctrl+2 included, without switching views', async () => {
  await app.session.pressKeys(Keys.CONTROL, ',');
  await waitFor(async () => (await shownView()) === 'settings', 'the Settings view');
  for (const [chord, stored] of [['ctrl+shift+k', 'Control+Shift+K'], ['ctrl+2', 'Control+2']]) {
    await page('document.querySelector("[data-testid=shortcut-recorder]").click()');
    await waitFor(() => page('return document.activeElement?.dataset.testid === "shortcut-recorder"'), 'recording');
    await app.pressRealKeys(chord);
    await waitFor(async () => (await storedSettings())?.dictationShortcut === stored, `${stored} to be stored`);
    assert.equal(await shownView(), 'settings');
  }
});

test('the update check against a loopback feed: up to date, then a new version with its DEB', async () => {
  feedVersion = await app.invoke('plugin:app|version');
  assert.ok(await clickButton('About'));
  assert.ok(await waitFor(() => clickButton('Check for updates'), 'the check button'));
  await waitFor(async () => (await page('return document.querySelector("[data-testid=update-details]")?.innerText ?? ""'))
    .includes('Platform:'), 'the up-to-date answer');
  assert.match(await bodyText(), /You're up to date\./);

  feedVersion = '99.0.0';
  assert.ok(await waitFor(() => clickButton('Check for updates'), 'the check button again'));
  await waitFor(async () => (await bodyText()).includes('Update available: 99.0.0'), 'the new version');
  assert.match(await bodyText(), /Download DEB/);
  assert.match(await bodyText(), /Faster lists/);
});

test('launch at login writes and removes the autostart entry', async () => {
  const entry = join(app.state, 'config', 'autostart', 'murmelo.desktop');
  assert.ok(await clickButton('General'));
  const toggle = () =>
    page(`const label = [...document.querySelectorAll('span')].find((s) => s.textContent === 'Launch Murmelo when I log in');
          label.closest('div').querySelector('[role=switch]').click();`);
  await toggle();
  await waitFor(() => existsSync(entry), 'the autostart entry');
  await toggle();
  await waitFor(() => !existsSync(entry), 'the autostart entry to go');
});
