// Keys typed on the keyboard (XTEST, through the window): the page sees each one first, and only a
// key it leaves unclaimed runs the window's menu accelerators.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startProgram, waitFor } from './harness.mjs';

const shownView = (app) => app.session.execute('return document.querySelector("[data-view]")?.dataset.view ?? null');
const menuIds = async (app) => (await app.events('menu')).map((entry) => entry.payload);
const count = (ids, id) => ids.filter((each) => each === id).length;

// Presses `steps`, then Ctrl+T. The page never claims Ctrl+T, so it runs the menu's Export TXT
// (which does nothing without a transcript); once its menu event is in, the keys before it have
// been dealt with, whichever way they went.
async function pressAndSettle(app, ...steps) {
  const exports = count(await menuIds(app), 'export_txt');
  await app.pressRealKeys(...steps, 'ctrl+t');
  await waitFor(async () => count(await menuIds(app), 'export_txt') > exports, 'Ctrl+T to reach the menu');
}

describe('keys typed in the main window', () => {
  const data = mkdtempSync(join(tmpdir(), 'murmelo-e2e-keys-'));
  let app;

  before(async () => {
    // A model on disk keeps the first-run dialog closed.
    mkdirSync(join(data, 'Murmelo', 'models'), { recursive: true });
    writeFileSync(join(data, 'Murmelo', 'models', 'ggml-tiny.bin'), 'a model');
    app = await startProgram({ env: { XDG_DATA_HOME: data } });
    await app.waitForPage();
    await waitFor(() => app.session.execute('return !!document.querySelector("nav")'), 'the rail');
    await app.recordEvents();
  });

  after(async () => {
    await app?.close();
    rmSync(data, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  });

  test('the view shortcuts reach the page, which keeps them from the menu', async () => {
    for (const [chord, view] of [['ctrl+2', 'notes'], ['ctrl+3', 'history'], ['ctrl+comma', 'settings'],
      ['ctrl+1', 'workspace'], ['ctrl+2', 'notes']]) {
      await pressAndSettle(app, chord);
      assert.equal(await shownView(app), view, chord);
    }
    assert.deepEqual(new Set(await menuIds(app)), new Set(['export_txt']));
  });

  test('a key whose keydown the page prevents never runs the menu', async () => {
    // As the shortcut recorder does while it records: claim the key before anything else sees it.
    await app.session.execute(`
      window.__claimed = [];
      window.__claim = (event) => {
        if (!event.ctrlKey || !['1', '3', 'q', 'w'].includes(event.key)) return;
        event.preventDefault();
        event.stopPropagation();
        window.__claimed.push(event.key);
      };
      window.addEventListener('keydown', window.__claim, true);`);
    try {
      await pressAndSettle(app, 'ctrl+1', 'ctrl+3', 'ctrl+q', 'ctrl+w');
    } finally {
      await app.session.execute('window.removeEventListener("keydown", window.__claim, true)');
    }
    assert.deepEqual(await app.session.execute('return window.__claimed'), ['1', '3', 'q', 'w']);
    assert.equal(await shownView(app), 'notes');
    assert.equal(app.exitStatus(), undefined);
    assert.equal(await app.windowState(), 'viewable');
    assert.deepEqual(new Set(await menuIds(app)), new Set(['export_txt']));
  });

  test('Ctrl+N in a focused text field changes nothing; outside one it opens a new transcription', async () => {
    await app.session.execute(`
      const field = document.createElement('input');
      field.id = 'probe';
      document.body.append(field);
      field.focus();`);
    await pressAndSettle(app, 'ctrl+n');
    assert.equal(await shownView(app), 'notes');
    assert.equal(await app.session.execute('return document.getElementById("probe").value'), '');
    assert.equal(await app.session.execute('return document.activeElement?.id'), 'probe');

    await app.session.execute('document.getElementById("probe").remove()');
    await pressAndSettle(app, 'ctrl+n');
    assert.equal(await shownView(app), 'workspace');
    assert.equal(count(await menuIds(app), 'new'), 0);
  });

  test('keys the page leaves alone run their menu items', async () => {
    const before = (await menuIds(app)).length;
    await pressAndSettle(app, 'ctrl+shift+c', 'ctrl+f', 'ctrl+r', 'ctrl+p');
    assert.deepEqual((await menuIds(app)).slice(before), ['copy_all', 'find', 'export_srt', 'export_pdf', 'export_txt']);
  });
});
