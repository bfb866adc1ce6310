// Push-to-talk on KDE Plasma's own stack, as a user of a Wayland desktop meets it: KWin run
// headless with XWayland, the desktop portal with KDE's backend, and real keys pressed through
// KWin's fake-input protocol (plasma_session.mjs). The program's windows run on XWayland; its
// shortcut is the portal's global shortcut, which KWin's own shortcut handling fires. A machine
// that cannot run the stack skips these tests and prints why.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Keys, startProgram, startSoundServer, waitFor } from './harness.mjs';
import { PlasmaUnavailable, plasmaUnavailable, startPlasmaSession } from './plasma_session.mjs';

const ALT = '\uE00A';
const BOUND = '[dictation] the desktop binds the dictation shortcut to Ctrl+Alt+V\n';

let unavailable = plasmaUnavailable();
let plasma;
let app;
let daemon;
let folder;

const presses = async () => (await app.payloads('dictation:shortcut')).map((event) => event.state);
const page = (script, ...args) => app.page(script, ...args);
const murmeloComponents = () => plasma.components().filter((path) => path.toLowerCase().includes('murmelo'));

// The program in the Plasma session, with a generated model under the dictation default's name and
// the first-run dialog gone; resolves once its shortcut is bound.
async function startMurmelo() {
  const started = await startProgram({
    display: plasma.display,
    env: { ...plasma.env, PULSE_SERVER: daemon.server },
    captureOutput: true,
  });
  app = started;
  await app.waitForPage();
  app.installTestModel('ggml-small.bin');
  await app.session.command('POST', '/refresh', {});
  await app.waitForPage();
  await app.recordEvents();
  await waitFor(() => app.output().includes(BOUND), 'the desktop to bind the shortcut', 120000);
}

// Holds the shortcut's keys in KWin for `holdMs` (a floor: KWin repeats Activated meanwhile), with
// `sound` in the microphone, and lets go; resolves with the take's states.
async function holdShortcut(holdMs, sound = Buffer.alloc(64 * 1024)) {
  const before = (await app.payloads('dictation:state')).length;
  await plasma.keys.tell('down ctrl+alt+v');
  await waitFor(async () => (await app.payloads('dictation:state')).slice(before).some((state) => state.kind === 'recording'),
    'the recording state', 120000);
  writeFileSync(daemon.pipe, sound);
  await new Promise((resolve) => setTimeout(resolve, holdMs));
  await plasma.keys.tell('up ctrl+alt+v');
  return waitFor(async () => {
    const states = (await app.payloads('dictation:state')).slice(before);
    return ['done', 'hidden', 'error'].includes(states.at(-1)?.kind) && states;
  }, 'the take to end', 280000);
}

before(async () => {
  if (unavailable) return;
  try {
    plasma = await startPlasmaSession();
  } catch (error) {
    if (!(error instanceof PlasmaUnavailable)) throw error;
    unavailable = error.message;
    return;
  }
  folder = mkdtempSync(join(tmpdir(), 'murmelo-e2e-plasma-'));
  daemon = await startSoundServer(folder);
  plasma.track(daemon.child);
  await startMurmelo();
});

after(async () => {
  await app?.close();
  await plasma?.stop();
  daemon?.child.kill('SIGTERM');
  if (folder) rmSync(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

// KDE's BindShortcuts opens System Settings at the shortcuts page (headless: it finds no program
// for that link and says so): a program that calls it would open that window at every start.
function assertSettingsNeverOpened() {
  assert.ok(!plasma.backendLog().includes('systemsettings://'), plasma.backendLog());
}

// ctest counts a test file that prints this as skipped.
let told = false;
function skipped(t) {
  if (!unavailable) return false;
  if (!told) console.log(`the KDE Plasma session cannot run here: ${unavailable}`);
  told = true;
  t.skip(unavailable);
  return true;
}

test("KDE's portal binds Ctrl+Alt+V for the program, and the desktop lists it once", async (t) => {
  if (skipped(t)) return;
  t.diagnostic(`GlobalShortcuts version ${plasma.portalVersion}`);
  assert.deepEqual(await app.invoke('get_dictation_shortcut_reach'), { systemWide: true, desktopShortcut: null });
  assert.equal(murmeloComponents().length, 1, plasma.components().join(' '));
  assert.ok(!app.output().includes('falls back to the X11 key grab'), app.output());
  assertSettingsNeverOpened();
});

test('a held Ctrl+Alt+V records a take whose text reaches the clipboard', async (t) => {
  if (skipped(t)) return;
  const speechFile = join(folder, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speechFile, 'Dictation through the desktop shortcut.']);
  const samples = execFileSync('ffmpeg', ['-v', 'error', '-i', speechFile, '-f', 's16le', '-ac', '1', '-ar', '16000', '-']);
  const states = await holdShortcut(1500, Buffer.concat([samples, Buffer.alloc(128 * 1024)]));
  assert.deepEqual(states.slice(0, 2).map((state) => state.kind), ['recording', 'transcribing']);
  assert.notEqual(states.at(-1).kind, 'error', JSON.stringify(states.at(-1)));
  // A model with random weights may say nothing; then nothing is copied.
  if (states.at(-1).kind === 'done') {
    const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: plasma.display } });
    assert.ok(clipboard.length > 0);
  }
  // KWin repeats Activated while the key is held: one press, one release.
  assert.deepEqual(await presses(), ['Pressed', 'Released']);
});

test('after a restart the same key still works, and the desktop keeps one entry for the program', async (t) => {
  if (skipped(t)) return;
  await app.close();
  app = undefined;
  await startMurmelo();
  assert.equal(murmeloComponents().length, 1, plasma.components().join(' '));
  const earlier = (await presses()).length;
  await holdShortcut(300);
  assert.deepEqual((await presses()).slice(earlier), ['Pressed', 'Released']);
  assertSettingsNeverOpened();
});

test('a shortcut changed in Settings shows the keys the desktop kept, and those keys start a take', async (t) => {
  if (skipped(t)) return;
  await app.session.pressKeys(Keys.CONTROL, ',');
  await waitFor(async () => (await page('return document.querySelector("[data-view]")?.dataset.view')) === 'settings',
    'the Settings view');
  await page('document.querySelector("[data-testid=shortcut-recorder]").click()');
  await waitFor(() => page('return document.activeElement?.dataset.testid === "shortcut-recorder"'), 'recording');
  await app.session.pressKeys(Keys.CONTROL, ALT, 'd');
  const note = await waitFor(() => page('return document.querySelector("[data-testid=dictation-desktop-keys]")?.textContent'),
    "the desktop's keys in Settings", 120000);
  assert.equal(note, 'The desktop keeps its own keys for dictation: Ctrl+Alt+V. Its shortcut settings change them.');
  assert.deepEqual(await app.invoke('get_dictation_shortcut_reach'), { systemWide: true, desktopShortcut: 'Ctrl+Alt+V' });
  assert.equal(app.output().split(BOUND).length - 1, 2, app.output());
  assert.equal(murmeloComponents().length, 1, plasma.components().join(' '));
  const earlier = (await presses()).length;
  await holdShortcut(300);
  assert.deepEqual((await presses()).slice(earlier), ['Pressed', 'Released']);
  assertSettingsNeverOpened();
});
