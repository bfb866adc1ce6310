// Push-to-talk in the real program: the shortcut is held with real keys (XTEST), speech goes into a
// private PulseAudio daemon's pipe source (the default microphone), and after the release the HUD
// shows each state and the transcript is on the clipboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { sendKeys, startProgram, startSoundServer, waitFor } from './harness.mjs';

let app;
let daemon;
let folder;

const kinds = async () => (await app.payloads('dictation:state')).map((state) => state.kind);

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'murmelo-e2e-sound-'));
  daemon = await startSoundServer(folder);
  app = await startProgram({ env: { PULSE_SERVER: daemon.server } });
  await app.waitForPage();
  // A small model with random weights under the name of the dictation default, "small".
  app.installTestModel('ggml-small.bin');
  await app.recordEvents();
});

after(async () => {
  await app?.close();
  daemon?.child.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

test('the page learns that a microphone can be opened', async () => {
  assert.equal(await app.invoke('request_microphone_permission'), true);
});

test('holding the shortcut records, and the release puts the transcript on the clipboard', async (t) => {
  await sendKeys(app.display, ['down:ctrl+alt+v'], { focus: null });
  await waitFor(async () => (await kinds()).includes('recording'), 'the recording state', 120000);

  // Two seconds of speech, then silence enough to fill the pipe: the write returns once the
  // speech has been read.
  const speech = join(app.state, 'speech.wav');
  execFileSync('espeak-ng', ['-w', speech, 'Please copy this sentence for me.']);
  const samples = execFileSync('ffmpeg', ['-v', 'error', '-i', speech, '-f', 's16le', '-ac', '1', '-ar', '16000', '-']);
  writeFileSync(daemon.pipe, Buffer.concat([samples, Buffer.alloc(128 * 1024)]));
  // A take shorter than a quarter second is dropped: this is a floor, never a race.
  await new Promise((resolve) => setTimeout(resolve, 400));
  await sendKeys(app.display, ['up:v', 'up:alt', 'up:ctrl'], { focus: null });

  const states = await waitFor(async () => {
    const all = await app.payloads('dictation:state');
    return ['done', 'hidden', 'error'].includes(all.at(-1)?.kind) && all;
  }, 'the take to be transcribed', 280000);
  assert.deepEqual(states.slice(0, 2).map((state) => state.kind), ['recording', 'transcribing']);
  const last = states.at(-1);
  t.diagnostic(`the take ended as ${JSON.stringify(last)}`);
  // A model with random weights may say nothing; then nothing is copied and the HUD hides.
  assert.notEqual(last.kind, 'error', JSON.stringify(last));
  if (last.kind === 'done') {
    const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
      env: { ...process.env, DISPLAY: app.display },
    }).toString();
    assert.ok(clipboard.length > 0);
    assert.equal(last.preview, clipboard.length > 60 ? `${[...clipboard].slice(0, 60).join('')}...` : clipboard);
  }

  assert.deepEqual((await app.payloads('dictation:shortcut')).map((event) => event.state), ['Pressed', 'Released']);
  // The HUD window's page was there and got the states in order.
  assert.ok((await app.payloads('hud:alive')).some((event) => event.label === 'murmelo-dictation-hud'));
  const got = (await app.payloads('hud:got')).map((event) => event.kind);
  assert.ok(got.length > 0);
  assert.deepEqual(got, states.map((state) => state.kind).slice(states.length - got.length));
  // The take's file is gone once transcribed.
  const recordings = join(app.state, 'data', 'Murmelo', 'recordings');
  assert.deepEqual(existsSync(recordings) ? readdirSync(recordings).filter((name) => name.startsWith('dictation-')) : [], []);
});
