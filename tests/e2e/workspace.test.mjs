// The main road as a person walks it in the real program: a model is downloaded (and a download
// cancelled) from the file-ready panel, a file is chosen in the file dialog or dropped on the
// window and transcribed with progress into the saved transcript, and a voice note recorded from
// WebKit's generated microphone is saved, remuxed and transcribed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, waitFor } from './harness.mjs';

const modelGenerator = process.env.MURMELO_MODEL_GENERATOR;
const FIRST_PART = 512 * 1024; // more than one progress step of the core

let app;
let hub;
let work;
let modelBytes;
let queue;
const releases = [];

// A model hub that sends the first part of a model file and then waits until the test lets the
// rest go, so the test sees progress and can cancel without racing the download.
function startHub() {
  const server = createServer((request, response) => {
    if (!request.url.endsWith('/resolve/main/ggml-small.bin')) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-length': modelBytes.length });
    response.write(modelBytes.subarray(0, FIRST_PART));
    releases.push(() => response.end(modelBytes.subarray(FIRST_PART)));
    request.on('close', () => response.destroy());
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const page = (script, ...args) => app.page(script, ...args);
const click = (selector) =>
  page(`const element = document.querySelector(arguments[0]); if (element) element.click(); return !!element;`, selector);
const clickButton = (name) => app.clickButton(name);
const textOf = (selector) => page(`return document.querySelector(arguments[0])?.textContent ?? null;`, selector);
const present = (selector) => app.present(selector);

// Records every screen and percentage the Workspace shows from now on.
const watchScreens = () =>
  page(`
    window.__screens = new Set();
    window.__percents = new Set();
    const look = () => {
      for (const id of ['file-ready-panel', 'transcribing-panel', 'transcript-view', 'run-error']) {
        if (document.querySelector('[data-testid="' + id + '"]')) window.__screens.add(id);
      }
      const percent = document.querySelector('[data-testid="transcribing-percent"]');
      if (percent) window.__percents.add(percent.textContent);
    };
    window.__watcher?.disconnect();
    window.__watcher = new MutationObserver(look);
    window.__watcher.observe(document.body, { subtree: true, childList: true, characterData: true });
    look();`);
const seenScreens = () => page(`return { screens: [...window.__screens], percents: [...window.__percents] };`);

// Picks a model in the file-ready panel's chooser by the start of its label.
async function chooseModel(label) {
  assert.ok(await click('button[aria-label="Model"]'));
  await waitFor(
    () =>
      page(
        `const option = [...document.querySelectorAll('[role="option"]')]
           .find((o) => o.textContent.startsWith(arguments[0]));
         if (option) option.click();
         return !!option;`,
        label,
      ),
    `the model ${label} in the chooser`,
  );
}

const runEnds = async () =>
  (await app.events()).filter((entry) => entry.event === 'transcription:done' || entry.event === 'transcription:error');

// Runs the file on show and follows the run to its end: a run with segments shows its saved
// transcript in the editor, a run without any goes back to the file-ready panel. A voice note can
// end either way: WebKit's recorder may leave out up to the last second or so of the generated
// microphone, and under a second of it is too little for the test model to write anything.
async function transcribeShownFile() {
  await watchScreens();
  const endsBefore = (await runEnds()).length;
  await waitFor(() => clickButton('Transcribe'), 'an enabled Transcribe button');
  const end = await waitFor(async () => (await runEnds()).at(endsBefore), 'the end of the run', 180000);
  assert.equal(end.event, 'transcription:done', JSON.stringify(end.payload));
  const { jobId, segments } = end.payload;
  if (segments.length > 0) {
    const shownId = () => page(`return document.querySelector('[data-testid="transcript-view"]')?.dataset.transcriptId;`);
    await waitFor(async () => (await shownId()) === jobId, 'the saved transcript on screen');
  } else {
    await waitFor(() => present('[data-testid="file-ready-panel"]'), 'the file-ready panel after a run without segments');
  }
  const seen = await seenScreens();
  assert.ok(seen.screens.includes('transcribing-panel'), JSON.stringify(seen));
  assert.ok(!seen.screens.includes('run-error'), JSON.stringify(seen));
  const stored = await app.invoke('get_transcript', { id: jobId });
  assert.equal(stored.segments.length, segments.length);
  const shown = await page(`return document.querySelectorAll('[data-testid="segment"]').length;`);
  assert.equal(shown, stored.segments.length);
  return { jobId, stored };
}

// The types of an MP4 file's top-level boxes, in order.
function topLevelBoxes(bytes) {
  const types = [];
  for (let at = 0; at + 8 <= bytes.length; ) {
    const size = bytes.readUInt32BE(at);
    types.push(bytes.toString('latin1', at + 4, at + 8));
    if (size < 8) break;
    at += size;
  }
  return types;
}

async function backToCaptureScreen() {
  // Ctrl+1: a fresh workspace.
  await page(`document.dispatchEvent(new KeyboardEvent('keydown', { key: '1', ctrlKey: true, bubbles: true }));`);
  await waitFor(() => present('[data-testid="dropzone"]'), 'the capture screen');
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'murmelo-workspace-'));
  const modelFile = join(work, 'ggml-small.bin');
  // Random weights in whisper.cpp's format: the hub serves it as the "small" model.
  execFileSync(modelGenerator, ['--preset', 'test', '--output', modelFile]);
  modelBytes = readFileSync(modelFile);
  hub = await startHub();
  queue = join(work, 'dialogs');
  app = await startProgram({
    env: {
      MURMELO_MODEL_HUB_BASE_URL: `http://127.0.0.1:${hub.address().port}`,
      MURMELO_MODEL_STALL_SECS: '600',
      MURMELO_TEST_DIALOG_QUEUE: queue,
      MURMELO_TEST_MOCK_CAPTURE: '1',
    },
  });
  await app.waitForPage();
  // A model already on disk keeps the first-run dialog away; the page lists again on reload.
  app.installTestModel('ggml-tiny.bin');
  // The old page reads "complete" until the reload begins: wait for the one without the mark.
  await page('window.__beforeReload = true; location.reload();');
  await waitFor(
    () => page('return document.readyState === "complete" && window.__beforeReload === undefined;'),
    'the reloaded page',
  );
  await waitFor(() => present('[data-testid="dropzone"]'), 'the capture screen');
  await app.recordEvents();
});

after(async () => {
  for (const release of releases) release();
  await app?.close();
  await new Promise((resolve) => (hub ? hub.close(resolve) : resolve()));
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a file chosen in the dialog waits for its model, which downloads with progress and can be cancelled', async () => {
  const clip = join(app.state, 'chosen talk.wav');
  execFileSync('espeak-ng', ['-w', clip, 'The library keeps every finished transcript for later.']);
  appendFileSync(queue, `${JSON.stringify(clip)}\n`);
  assert.ok(await click('[data-testid="dropzone"]'));
  await waitFor(async () => (await textOf('[data-testid="file-name"]')) === 'chosen talk.wav', 'the chosen file');
  const asked = readFileSync(`${queue}.asked`, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  assert.deepEqual(asked.at(-1).options.filters[0].name, 'Audio / Video');

  await waitFor(
    async () => (await textOf('[data-testid="model-notice"]'))?.includes("small model isn't downloaded yet (465 MB)"),
    'the missing-model notice',
  );
  assert.equal(await clickButton('Transcribe'), false, 'Transcribe waits for the model');

  // First download: progress shows, then it is cancelled.
  assert.ok(await clickButton('Download'));
  await waitFor(async () => {
    const figures = await textOf('[data-testid="model-download-figures"]');
    return figures && figures !== '…' && figures.includes(' / ');
  }, 'download progress in the notice');
  await app.invoke('cancel_model_download', { model: 'small' });
  const cancelled = await waitFor(
    async () => (await app.events('model:progress')).find((event) => event.payload.cancelled)?.payload,
    "the cancelled download's last progress",
  );
  assert.equal(cancelled.done, true);
  await waitFor(async () => !(await present('[data-testid="model-download-figures"]')), 'the Download offer again');
  const afterCancel = (await app.invoke('list_models')).find((row) => row.model === 'small');
  assert.equal(afterCancel.downloaded, false);

  // Second download: let it finish.
  assert.ok(await clickButton('Download'));
  await waitFor(async () => (await textOf('[data-testid="model-download-figures"]'))?.includes(' / '), 'progress again');
  releases.at(-1)();
  await waitFor(async () => !(await present('[data-testid="model-notice"]')), 'the model on disk');

  const { stored } = await transcribeShownFile();
  assert.ok(stored.segments.length > 0, 'the spoken file has segments');
  assert.equal(stored.fileName, 'chosen talk.wav');
  assert.equal(stored.model, 'small');
  assert.equal(stored.sourceType, 'file');
});

test('a file dropped on the window is transcribed into its saved transcript', async () => {
  await backToCaptureScreen();
  const clip = join(app.state, 'dropped.wav');
  execFileSync('espeak-ng', ['-w', clip, 'A dropped file becomes a transcript as well.']);
  assert.equal(await app.dragFile(clip, 700, 500), 0);
  await waitFor(async () => (await textOf('[data-testid="file-name"]')) === 'dropped.wav', 'the dropped file');
  await chooseModel('Tiny');
  const { stored } = await transcribeShownFile();
  assert.ok(stored.segments.length > 0, 'the spoken file has segments');
  assert.equal(stored.model, 'tiny');
  assert.equal(stored.filePath, clip);
  const progress = (await app.events('transcription:progress')).filter((e) => e.payload.jobId === stored.id);
  assert.ok(progress.length > 0, 'the core reported progress for the run');
});

test('a voice note from the microphone is saved as a plain MP4 and transcribed as a voice note', async () => {
  await backToCaptureScreen();
  assert.ok(await clickButton('Record and Transcribe'));
  await waitFor(async () => {
    const elapsed = await textOf('[data-testid="recording-elapsed"]');
    return elapsed !== null && elapsed >= '0:03';
  }, 'three seconds of recording');
  assert.ok(await clickButton('Stop & transcribe'));
  await waitFor(() => present('[data-testid="file-ready-panel"]'), 'the voice note in the file-ready panel', 120000);

  const folder = join(app.state, 'data', 'Murmelo', 'recordings');
  const notes = readdirSync(folder).filter((name) => name.startsWith('voice-note-'));
  assert.equal(notes.length, 1, notes.join(', '));
  // WebKitGTK's recorder offers only MP4 here, and writes it fragmented, with the last fragment's
  // header twice: the saved note is one plain MP4 whose every packet decodes.
  assert.match(notes[0], /\.m4a$/);
  const note = join(folder, notes[0]);
  assert.deepEqual(topLevelBoxes(readFileSync(note)).filter((type) => type === 'moof'), [], 'remuxed');
  execFileSync('ffmpeg', ['-v', 'error', '-xerror', '-i', note, '-f', 'null', '-']);

  await page(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Advanced')?.click();`);
  await waitFor(async () => (await textOf('[data-testid="file-ready-panel"]'))?.includes('Sensitivity'), 'advanced');
  assert.equal(await present('[data-testid="speaker-detection"]'), false, 'no speaker detection for a voice note');
  await chooseModel('Tiny');
  const { stored } = await transcribeShownFile();
  assert.equal(stored.sourceType, 'microphone');
});
