// The transcript editor in the real program: a saved transcript opened from History, its texts,
// times and speakers edited, searched with real keys, copied to the clipboard, exported in every
// format through the save dialog, and played with the text following the media.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { Keys, startProgram, waitFor } from './harness.mjs';

const run = promisify(execFile);

const MARKUP = '<img src=x onerror="window.__ran=1"> stays </textarea><b>text</b>';
const TALK = [
  { start: 0, end: 2000, speaker: 1, text: 'Welcome to the budget meeting.' },
  { start: 2000, end: 4000, speaker: 2, text: 'The budget grows next year.' },
  { start: 4000, end: 6000, speaker: 1, text: MARKUP },
];
const CLIP = [
  { start: 0, end: 1500, speaker: null, text: 'First picture.' },
  { start: 1500, end: 3000, speaker: null, text: 'Second picture.' },
  { start: 3000, end: 6000, speaker: null, text: `Third ${MARKUP}` },
];

let app;
let work;
let queue;
let talkPath;
let clipPath;
let aviPath;

const page = (script, ...args) => app.page(script, ...args);
const present = (selector) => app.present(selector);
const clickButton = (name, within) => app.clickButton(name, within);
const typeInto = (selector, text) => app.typeInto(selector, text);
const pressIn = (selector, key, extra = {}) =>
  page(
    `document.querySelector(arguments[0]).dispatchEvent(
       new KeyboardEvent('keydown', { key: arguments[1], bubbles: true, cancelable: true, ...arguments[2] }));`,
    selector,
    key,
    extra,
  );
const segmentTexts = () =>
  page(`return [...document.querySelectorAll('[data-testid="segment-text"]')].map((p) => p.textContent);`);
const toastText = () => page(`return [...document.querySelectorAll('[data-sonner-toast], [role="status"]')]
  .map((t) => t.textContent).join(' | ');`);
const stored = (id) => app.invoke('get_transcript', { id });

function makeMedia() {
  talkPath = join(work, 'talk.wav');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-ar', '16000', talkPath]);
  clipPath = join(work, 'clip.mp4');
  execFileSync('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=6:size=160x120:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=330:duration=6',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clipPath,
  ]);
  aviPath = join(work, 'old camera.avi');
  execFileSync('ffmpeg', [
    '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=3:size=160x120:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=550:duration=3', '-c:v', 'mpeg4', '-c:a', 'mp3', '-shortest', aviPath,
  ]);
}

const quoted = (text) => (text === null ? 'NULL' : `'${String(text).replaceAll("'", "''")}'`);

// Writes two transcripts (a file with two speakers, a video without) into the library the core
// has open, as a finished job would have left them.
function seedLibrary(database) {
  const now = Math.floor(Date.now() / 1000);
  const statements = ['BEGIN;'];
  const transcript = (id, path, name, segments, age) => {
    statements.push(`INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count,
      created_at, source_type) VALUES ('${id}', ${quoted(path)}, '${name}', 'small', 'en', 6000, 20, ${now - age}, 'file');`);
    segments.forEach((segment, idx) =>
      statements.push(`INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, speaker_id)
        VALUES ('${id}', ${idx}, ${segment.start}, ${segment.end}, ${quoted(segment.text)}, ${segment.speaker ?? 'NULL'});`),
    );
  };
  statements.push(
    `INSERT INTO speakers (id, transcript_id, name, color, created_at) VALUES
       (1, 'talk', 'Speaker 1', '#4f8cff', ${now}), (2, 'talk', 'Speaker 2', '#ff7a59', ${now});`,
  );
  transcript('talk', talkPath, 'talk.wav', TALK, 0);
  transcript('clip', clipPath, 'clip.mp4', CLIP, 10);
  transcript('avi', aviPath, 'old camera.avi', CLIP.slice(0, 2), 20);
  statements.push('COMMIT;');
  execFileSync('sqlite3', [database], { input: statements.join('\n') });
}

async function openFromHistory(name, id) {
  await app.session.pressKeys(Keys.CONTROL, '3');
  await waitFor(
    () =>
      page(
        `const row = [...document.querySelectorAll('[data-testid="transcript-row"] button')]
           .find((b) => b.textContent === arguments[0]);
         if (row) row.click();
         return !!row;`,
        name,
      ),
    `${name} in History`,
  );
  await waitFor(
    () => page(`return document.querySelector('[data-testid="transcript-view"]')?.dataset.transcriptId === arguments[0];`, id),
    `${name} in the editor`,
  );
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'murmelo-editor-'));
  makeMedia();
  queue = join(work, 'dialogs');
  // A model on disk keeps the first-run dialog away.
  const data = join(work, 'data');
  mkdirSync(join(data, 'Murmelo', 'models'), { recursive: true });
  writeFileSync(join(data, 'Murmelo', 'models', 'ggml-small.bin'), 'a model');
  app = await startProgram({ env: { LANG: 'C.UTF-8', XDG_DATA_HOME: data, MURMELO_TEST_DIALOG_QUEUE: queue } });
  await app.waitForPage();
  await app.invoke('list_transcripts');
  seedLibrary(join(data, 'Murmelo', 'history.db'));
});

after(async () => {
  await app?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a saved transcript opens from History and shows markup as text, running nothing', async () => {
  await openFromHistory('talk.wav', 'talk');
  assert.deepEqual(await segmentTexts(), TALK.map((segment) => segment.text));
  assert.equal(await present('[data-testid="segment-list"] img, [data-testid="segment-list"] b'), false);
  await page(`document.querySelectorAll('[data-testid="segment-text"]')[2]
    .dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`);
  await waitFor(() => present('[data-testid="segment-editor"]'), 'the text editor');
  assert.equal(await page(`return document.querySelector('[data-testid="segment-editor"]').value;`), MARKUP);
  await pressIn('[data-testid="segment-editor"]', 'Escape');
  await waitFor(async () => !(await present('[data-testid="segment-editor"]')), 'the editor to close');
  assert.equal(await page('return window.__ran ?? null;'), null);
  assert.deepEqual(
    await page(`return [...document.querySelectorAll('[data-testid="speaker-chip"] button[title]')].map((b) => b.textContent);`),
    ['Speaker 1', 'Speaker 2'],
  );
});

test("a segment's text and times are edited and stored; History's search finds the new words", async () => {
  await page(`document.querySelectorAll('[data-testid="segment-text"]')[1]
    .dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`);
  await waitFor(() => present('[data-testid="segment-editor"]'), 'the text editor');
  await typeInto('[data-testid="segment-editor"]', 'The harbour budget doubles next year.');
  await pressIn('[data-testid="segment-editor"]', 'Enter', { ctrlKey: true });
  await waitFor(async () => (await stored('talk')).segments[1].text === 'The harbour budget doubles next year.',
    'the stored text');

  // An end before its start is refused on the spot; nothing reaches the library.
  const timesOf = (idx) => `[data-testid="segment"][data-idx="${idx}"] [data-testid="segment-times"]`;
  assert.ok(await page('const b = document.querySelector(arguments[0]); b?.click(); return !!b;', timesOf(0)));
  await waitFor(() => present('[data-testid="timing-start"]'), 'the timing fields');
  await typeInto('[data-testid="timing-start"]', '00:00:01.500');
  await typeInto('[data-testid="timing-end"]', '00:00:01.000');
  await pressIn('[data-testid="timing-end"]', 'Enter');
  await waitFor(() => present('[role="alert"]'), 'the timing error');
  assert.equal((await stored('talk')).segments[0].endMs, 2000);

  await typeInto('[data-testid="timing-start"]', '00:00:00.500');
  await typeInto('[data-testid="timing-end"]', '00:00:01.900');
  await pressIn('[data-testid="timing-end"]', 'Enter');
  await waitFor(async () => {
    const [first] = (await stored('talk')).segments;
    return first.startMs === 500 && first.endMs === 1900;
  }, 'the stored times');
  assert.match(await page(`return document.querySelector(arguments[0]).textContent;`, timesOf(0)), /00:00:00\.500.*00:00:01\.900/);

  await app.session.pressKeys(Keys.CONTROL, '3');
  await waitFor(() => present('input[type=search]'), 'History');
  await typeInto('input[type=search]', 'harbour');
  await waitFor(
    async () => JSON.stringify(await app.transcriptRowNames()) === '["talk.wav"]',
    'the edited transcript found by its new word',
  );
  await typeInto('input[type=search]', '');
});

test('a speaker renamed on its pill is stored and named on its segments', async () => {
  await openFromHistory('talk.wav', 'talk');
  await page(`[...document.querySelectorAll('[data-testid="speaker-chip"] button[title]')]
    .find((b) => b.textContent === 'Speaker 2').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`);
  await waitFor(() => present('input[aria-label="Speaker name"]'), 'the name field');
  await typeInto('input[aria-label="Speaker name"]', '  Bob ');
  await pressIn('input[aria-label="Speaker name"]', 'Enter');
  await waitFor(async () => (await stored('talk')).speakers.find((s) => s.id === 2)?.name === 'Bob', 'the stored name');
  assert.deepEqual(
    await page(`return [...document.querySelectorAll('[data-testid="speaker-picker"]')].map((b) => b.textContent.trim());`),
    ['Speaker 1', 'Bob', 'Speaker 1'],
  );
});

test('Ctrl+F opens the search and Ctrl+G, Ctrl+Shift+G step through its hits, with real keys', async () => {
  await app.pressRealKeys('ctrl+f');
  await waitFor(() => page('return document.activeElement?.dataset.testid === "search-field";'), 'the focused search');
  await typeInto('[data-testid="search-field"]', 'BUDGET');
  const counter = () => page('return document.querySelector(\'[data-testid="search-counter"]\').textContent;');
  const activeMatch = () => page('return document.querySelector("[data-active-match]")?.dataset.idx ?? null;');
  await waitFor(async () => (await counter()) === '1/2', 'two hits');
  assert.equal(await activeMatch(), '0');
  assert.equal(await page('return document.querySelectorAll("[data-testid=segment-list] mark").length;'), 2);
  await app.pressRealKeys('ctrl+g');
  await waitFor(async () => (await counter()) === '2/2', 'the next hit');
  assert.equal(await activeMatch(), '1');
  await app.pressRealKeys('ctrl+g');
  await waitFor(async () => (await counter()) === '1/2', 'the first hit again');
  await app.pressRealKeys('ctrl+shift+g');
  await waitFor(async () => (await counter()) === '2/2', 'the previous hit');
  await app.pressRealKeys('Escape');
  await waitFor(async () => !(await present('[data-testid="search-field"]')), 'the search to close');
});

test("copy all puts the whole transcript on the clipboard: the button, Ctrl+Shift+C and the menu's item", async () => {
  const clipboard = async () => {
    try {
      const env = { ...process.env, DISPLAY: app.display };
      return (await run('xclip', ['-selection', 'clipboard', '-o'], { env, timeout: 5000 })).stdout;
    } catch {
      return null; // nothing on the clipboard yet
    }
  };
  const expected = [
    'Speaker 1: Welcome to the budget meeting.',
    'Bob: The harbour budget doubles next year.',
    `Speaker 1: ${MARKUP}`,
  ].join('\n\n');
  const copies = {
    'the Copy all button': () => clickButton('Copy all'),
    'Ctrl+Shift+C': () => app.pressRealKeys('ctrl+shift+c'),
    // It reaches the page as an event, outside any click of the user's.
    "the menu's Copy all": () => page('window.__murmeloReceiveEvent("menu", JSON.stringify("copy_all"));'),
  };
  for (const [way, copy] of Object.entries(copies)) {
    await app.invoke('plugin:clipboard-manager|write_text', { text: 'something else' });
    await waitFor(async () => (await clipboard()) === 'something else', 'the clipboard replaced');
    await copy();
    await waitFor(async () => (await clipboard()) === expected, `the transcript on the clipboard from ${way}`);
  }
  await waitFor(async () => /Copied \d+ words/.test(await toastText()), 'the copied toast');
});

test('every format is exported through the save dialog with its options', async () => {
  const exports = join(work, 'exports');
  mkdirSync(exports);
  const asked = () => readFileSync(`${queue}.asked`, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  const exportAs = async (format, answer, { dialog }) => {
    appendFileSync(queue, `${JSON.stringify(answer)}\n`);
    assert.ok(await clickButton(format.toUpperCase(), '[data-testid="export-bar"]'), `the ${format} button`);
    if (dialog) {
      await waitFor(() => present('[data-testid="export-modal"] [role="dialog"]'), `the ${format} options`);
      await waitFor(
        async () => /^\d{4}-\d\d-\d\d \d\d:\d\d$/.test(await page('return document.querySelector(\'[data-testid="reference-date-time"]\').value;')),
        'the reference date from the file',
      );
      await typeInto('[data-testid="export-description"]', `Minutes as ${format}`);
      assert.ok(await clickButton('Export', '[data-testid="export-modal"]'));
    }
    await waitFor(() => existsSync(answer), `the ${format} file`);
    // The options dialog fades out as the file is written.
    await waitFor(async () => !(await present('[data-testid="export-modal"]')), `the ${format} options to close`);
    const question = asked().at(-1);
    assert.equal(question.kind, 'save');
    assert.equal(question.options.defaultPath, `talk.${format}`);
    assert.deepEqual(question.options.filters, [{ name: format.toUpperCase(), extensions: [format] }]);
    await waitFor(async () => (await toastText()).includes(`talk.${format}`), `the ${format} toast`);
  };

  const txt = join(exports, 'talk.txt');
  await exportAs('txt', txt, { dialog: true });
  const text = readFileSync(txt, 'utf8');
  assert.match(text, /Minutes as txt/);
  assert.match(text, /# Reference date\/time: \d{4}-\d\d-\d\d \d\d:\d\d\n/);
  assert.match(text, /Speaker 1:\n\[00:00:00\] Welcome to the budget meeting\.\n\nBob:\n\[00:00:02\] The harbour/);
  assert.ok(text.includes(MARKUP));

  const md = join(exports, 'talk.md');
  await exportAs('md', md, { dialog: true });
  assert.match(readFileSync(md, 'utf8'), /Bob/);

  const pdf = join(exports, 'talk.pdf');
  await exportAs('pdf', pdf, { dialog: true });
  const { stdout: pdfText } = await run('pdftotext', [pdf, '-']);
  assert.match(pdfText, /harbour budget doubles/);

  const srt = join(exports, 'talk.srt');
  await exportAs('srt', srt, { dialog: false });
  assert.match(readFileSync(srt, 'utf8'), /^1\r?\n00:00:00,500 --> 00:00:01,900\r?\n/);

  const vtt = join(exports, 'talk.vtt');
  await exportAs('vtt', vtt, { dialog: false });
  assert.match(readFileSync(vtt, 'utf8'), /^WEBVTT/);

  const bundle = join(exports, 'talk.murmz');
  await exportAs('murmz', bundle, { dialog: false });
  const archive = readFileSync(bundle);
  assert.equal(archive.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
  assert.ok(archive.includes('manifest.json'), 'the bundle names its manifest');

  // Ctrl+T is left to the menu, whose Export TXT opens the same options; Escape closes them.
  await app.pressRealKeys('ctrl+t');
  await waitFor(() => page('return !!document.querySelector(\'[role="dialog"][aria-label="Export TXT"]\');'), 'the menu\'s TXT options');
  await app.pressRealKeys('Escape');
  await waitFor(async () => !(await present('[data-testid="export-modal"]')), 'the options to close');

  // A cancelled save dialog writes nothing and says nothing.
  appendFileSync(queue, 'null\n');
  assert.ok(await clickButton('SRT', '[data-testid="export-bar"]'));
  await waitFor(async () => asked().length === 7, 'the seventh dialog');
  assert.equal(await present('[data-testid="export-modal"]'), false);
});

test('a segment plays on its own; a video plays with its subtitles and the text follows it', async () => {
  const playButton = (idx) => `[data-testid="segment"][data-idx="${idx}"] button[aria-label]`;
  const labelOf = (idx) => page('return document.querySelector(arguments[0]).getAttribute("aria-label");', playButton(idx));
  assert.ok(await page('document.querySelector(arguments[0]).click(); return true;', playButton(1)));
  await waitFor(async () => (await labelOf(1)) === 'Pause', 'the segment playing');
  await waitFor(async () => (await labelOf(1)) === 'Play this segment', 'the segment to stop after its end', 15000);

  await openFromHistory('clip.mp4', 'clip');
  await waitFor(() => page('return (document.querySelector("video")?.readyState ?? 0) >= 1;'), 'the video metadata');
  const cues = await waitFor(
    () =>
      page(`const track = document.querySelector('video').textTracks[0];
            if (!track || track.mode !== 'showing' || !track.cues || track.cues.length === 0) return null;
            return [...track.cues].map((cue) => cue.getCueAsHTML().textContent);`),
    'the subtitles shown',
  );
  // A cue's markup would have become elements: each reads back as the segment's own text.
  assert.deepEqual(cues, CLIP.map((segment) => segment.text));

  const followed = () => page('return document.querySelector("[data-active-track]")?.dataset.idx ?? null;');
  assert.equal(await followed(), '0');
  // Every change of the followed row, in order, from here on.
  await page(`window.__seen = [];
    new MutationObserver(() => {
      const idx = document.querySelector('[data-active-track]')?.dataset.idx;
      if (idx !== undefined && window.__seen.at(-1) !== idx) window.__seen.push(idx);
    }).observe(document.querySelector('[data-testid="segment-list"]'),
      { subtree: true, attributes: true, attributeFilter: ['data-active-track'] });
    document.querySelector('video').play();`);
  await waitFor(async () => (await followed()) === '2', 'the text to follow the video to its last segment', 30000);
  assert.deepEqual(await page('return window.__seen;'), ['1', '2']);
  assert.equal(await page('return window.__ran ?? null;'), null);
});

test('an avi plays from a remuxed preview, with the transcript in step', async () => {
  await openFromHistory('old camera.avi', 'avi');
  await waitFor(async () => (await page('return document.querySelector(\'[data-testid="video-status"]\')?.textContent ?? null;'))
    === 'Playback preview ready', 'the remuxed preview', 120000);
  const source = await page('return document.querySelector("video").currentSrc;');
  assert.ok(!source.includes(encodeURIComponent('old camera.avi')), source);
  await waitFor(() => page('return (document.querySelector("video")?.readyState ?? 0) >= 1;'), 'the preview metadata');
  await page('document.querySelector("video").play();');
  await waitFor(
    () => page('return document.querySelector("[data-active-track]")?.dataset.idx === "1";'),
    'the text to follow the preview',
    30000,
  );
});
