// Push-to-talk on a Wayland desktop: the shortcut is the desktop portal's global shortcut (a
// stand-in on this test file's session bus), held and let go through its Activated and Deactivated
// signals. The windows still run on X11 (Xvfb stands for XWayland), where the HUD shows and the
// transcript reaches the clipboard. Without a portal the shortcut falls back to the X11 grab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { sendKeys, startPortal, startProgram, startSoundServer, waitFor } from './harness.mjs';

let app;
let portal;
let daemon;
let folder;


before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'murmelo-e2e-portal-'));
  daemon = await startSoundServer(folder);
  portal = await startPortal();
  app = await startProgram({
    env: { PULSE_SERVER: daemon.server, XDG_SESSION_TYPE: 'wayland' },
    captureOutput: true,
  });
  await app.waitForPage();
  app.installTestModel('ggml-small.bin');
  await app.recordEvents();
});

after(async () => {
  await app?.close();
  await portal?.stop();
  daemon?.child.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

test('the program binds its shortcut through the portal, known by its desktop entry', async () => {
  assert.equal(await portal.lineStarting('call '), "call Register ('murmelo', {})");
  assert.match(await portal.lineStarting('call '), /^call CreateSession /);
  assert.match(await portal.lineStarting('call '), /\[\('dictation', \{'description': <'.+'>, 'preferred_trigger': <'CTRL\+ALT\+v'>\}\)\]/);
  const entry = readFileSync(join(app.state, 'data', 'applications', 'murmelo.desktop'), 'utf8');
  assert.ok(entry.includes(`Exec="${process.env.MURMELO_E2E_PROGRAM}"\n`), entry);
  await waitFor(() => app.output().includes('[dictation] the desktop binds the dictation shortcut to CTRL+ALT+v\n'),
    'the bound trigger in the log');
  assert.deepEqual(await app.invoke('get_dictation_shortcut_reach'), { systemWide: true, desktopShortcut: null });
});

test('Activated records and Deactivated puts the transcript on the clipboard', async () => {
  await portal.tell('activate');
  await waitFor(async () => (await app.payloads('dictation:state')).some((state) => state.kind === 'recording'),
    'the recording state', 120000);
  const speech = join(folder, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speech, 'Copy this through the portal.']);
  const samples = execFileSync('ffmpeg', ['-v', 'error', '-i', speech, '-f', 's16le', '-ac', '1', '-ar', '16000', '-']);
  writeFileSync(daemon.pipe, Buffer.concat([samples, Buffer.alloc(128 * 1024)]));
  // A take shorter than a quarter second is dropped, and the write may return sooner.
  await new Promise((resolve) => setTimeout(resolve, 400));
  await portal.tell('deactivate');

  const states = await waitFor(async () => {
    const all = await app.payloads('dictation:state');
    return ['done', 'hidden', 'error'].includes(all.at(-1)?.kind) && all;
  }, 'the take to be transcribed', 280000);
  assert.deepEqual(states.slice(0, 2).map((state) => state.kind), ['recording', 'transcribing']);
  assert.notEqual(states.at(-1).kind, 'error', JSON.stringify(states.at(-1)));
  if (states.at(-1).kind === 'done') {
    const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: app.display } });
    assert.ok(clipboard.length > 0);
  }
  assert.deepEqual((await app.payloads('dictation:shortcut')).map((event) => event.state), ['Pressed', 'Released']);
  assert.ok((await app.payloads('hud:alive')).some((event) => event.label === 'murmelo-dictation-hud'));
});

test('without a portal the shortcut is the X11 grab, and the page learns it reaches no further', async () => {
  await app.close();
  app = undefined;
  await portal.stop();
  app = await startProgram({ env: { XDG_SESSION_TYPE: 'wayland' }, captureOutput: true });
  await app.waitForPage();
  await app.recordEvents();
  await waitFor(() => app.output().includes('[dictation] no desktop portal answers ('), 'the fallback line');
  const line = app.output().split('\n').find((text) => text.startsWith('[dictation] no desktop portal answers ('));
  assert.ok(line.endsWith('; the shortcut falls back to the X11 key grab'), line);
  assert.deepEqual(await app.invoke('get_dictation_shortcut_reach'), { systemWide: false, desktopShortcut: null });
  await sendKeys(app.display, ['down:ctrl+alt+v'], { focus: null });
  await sendKeys(app.display, ['up:v', 'up:alt', 'up:ctrl'], { focus: null });
  const presses = await waitFor(async () => {
    const states = (await app.payloads('dictation:shortcut')).map((event) => event.state);
    return states.length >= 2 && states;
  }, 'the grab to deliver the press and the release');
  assert.deepEqual(presses, ['Pressed', 'Released']);
});
