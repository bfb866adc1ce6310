// The web interface in the real program: its language, its views, its settings.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { Keys, startProgram, startStatusBar, waitFor } from './harness.mjs';

const shownView = (app) => app.session.execute('return document.querySelector("[data-view]")?.dataset.view ?? null');
const railNames = (app) =>
  app.session.execute('return [...document.querySelectorAll("nav button")].map((b) => b.getAttribute("aria-label"))');
const storage = (app, key) => app.session.execute('return localStorage.getItem(arguments[0])', key);

async function startWithPage(options) {
  const app = await startProgram(options);
  await app.waitForPage();
  await waitFor(() => app.session.execute('return !!document.querySelector("nav")'), 'the rail');
  return app;
}

describe('in German', () => {
  let app;
  after(async () => app?.close());

  test('the rail names its items in the interface language with the keys to press', async () => {
    app = await startWithPage({ env: { LANG: 'de_AT.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' } });
    const names = await railNames(app);
    assert.ok(names.includes('Verlauf (Ctrl+3)'), names.join(', '));
    assert.ok(names.includes('Einstellungen (Ctrl+,)'), names.join(', '));
    assert.ok(names.includes('Notizen (Ctrl+2)'), names.join(', '));
  });
});

describe('views and settings', () => {
  let app;
  after(async () => app?.close());

  test('Ctrl+2, Ctrl+3, Ctrl+, and Ctrl+1 switch views', async () => {
    app = await startWithPage({ env: { LANG: 'C.UTF-8' } });
    assert.equal(await shownView(app), 'workspace');
    for (const [key, view] of [['2', 'notes'], ['3', 'history'], [',', 'settings'], ['1', 'workspace']]) {
      await app.session.pressKeys(Keys.CONTROL, key);
      await waitFor(async () => (await shownView(app)) === view, `Ctrl+${key} to show ${view}`);
    }
  });

  test('the title stands in the middle of the whole title bar', async () => {
    const [bar, title] = await app.session.execute(`
      const bar = document.querySelector('[data-drag-region]').getBoundingClientRect();
      const title = document.querySelector('[data-title] > div').getBoundingClientRect();
      return [[bar.left, bar.width], [title.left, title.width]];`);
    assert.ok(title[1] > 20, `a title ${title[1]} px wide`);
    assert.ok(Math.abs(title[0] + title[1] / 2 - (bar[0] + bar[1] / 2)) < 1, JSON.stringify({ bar, title }));
  });

  test('settings stored only in the oldest form are migrated on reload', async () => {
    // With a model on disk the first-run dialog stays closed, so nothing but the migration writes.
    const models = join(app.state, 'data', 'Murmelo', 'models');
    mkdirSync(models, { recursive: true });
    writeFileSync(join(models, 'ggml-tiny.bin'), 'a model');
    await app.session.execute(`
      localStorage.removeItem('murmelo.settings');
      localStorage.setItem('murmelo.settings.v1', JSON.stringify({
        defaultModel: 'parakeet-tdt-1.1b', defaultLanguage: 'de',
        keepRunningInTray: false, dictationShortcut: 'CommandOrControl+Shift+V' }));`);
    await app.session.command('POST', '/refresh', {});
    await app.waitForPage();
    const stored = await waitFor(() => storage(app, 'murmelo.settings'), 'the settings to be written');
    assert.deepEqual(JSON.parse(stored), {
      version: 4,
      data: {
        defaultModel: 'parakeet-tdt-1.1b',
        defaultLanguage: 'en',
        defaultSensitivity: 'medium',
        defaultInitialPrompt: '',
        defaultGpuMode: 'metal',
        dictationShortcut: 'Control+Alt+V',
        keepRunningInTray: false,
        launchAtLogin: false,
      },
    });
    assert.equal(await storage(app, 'murmelo.settings.v1'), null);
  });
});

describe('started at login', () => {
  let app;
  let statusBar;
  after(async () => {
    await app?.close();
    await statusBar?.stop();
  });

  test('with keep-running-in-tray on, the main window is hidden right after the page loads', async () => {
    statusBar = await startStatusBar();
    app = await startWithPage({ args: ['--autostart'] });
    await waitFor(async () => (await app.windowState()) === 'unmapped', 'the main window to hide');
    assert.equal(app.exitStatus(), undefined);
  });
});

// Whether the web view's storage files under `data` hold `text` (as UTF-8 or UTF-16).
function storedOnDisk(data, text) {
  const folder = join(data, 'Murmelo', 'webview', 'localstorage');
  if (!existsSync(folder)) return false;
  return readdirSync(folder).some((name) => {
    const bytes = readFileSync(join(folder, name));
    return bytes.includes(Buffer.from(text, 'utf16le')) || bytes.includes(Buffer.from(text));
  });
}

describe('across restarts', () => {
  const data = mkdtempSync(join(tmpdir(), 'murmelo-e2e-data-'));
  let app;
  after(async () => {
    await app?.close();
    rmSync(data, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  });

  test('the settings and the interface language persist', async () => {
    app = await startWithPage({ env: { XDG_DATA_HOME: data } });
    await app.session.execute(`
      localStorage.setItem('murmelo.locale.v1', 'fr');
      localStorage.setItem('murmelo.settings', JSON.stringify({
        version: 4, data: { defaultModel: 'medium', defaultInitialPrompt: 'kept-across-restarts' } }));`);
    // The web view writes storage in the background; the test waits for it rather than guessing.
    await waitFor(() => storedOnDisk(data, 'kept-across-restarts'), 'the settings to reach the disk');
    await app.close();

    app = await startWithPage({ env: { XDG_DATA_HOME: data } });
    const { data: settings } = JSON.parse(await storage(app, 'murmelo.settings'));
    assert.equal(settings.defaultModel, 'medium');
    assert.equal(settings.defaultInitialPrompt, 'kept-across-restarts');
    assert.ok((await railNames(app)).includes('Réglages (Ctrl+,)'));
  });
});
