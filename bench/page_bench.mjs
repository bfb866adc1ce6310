// Page benchmark: the transcript editor and History at the length of real recordings, in the real
// program. Transcripts of 500, 3,000 and 10,000 segments with two speakers, each opened from History
// in a fresh program: the click to the rows painted, DOM nodes and web-process memory; a 5-letter
// search typed key by key; one text edit committed to the screen settled; 20 s of whole-track
// playback (a voice note) and of video playback (a 3-hour mp4, or as long as the longest transcript
// asked for, whose audio preview exists): frame
// times, web-process CPU and the delay until the row being heard is highlighted. Then History with
// 2,000 transcripts: shown, and a content search with many hits. Prints figures; asserts nothing.
//
//   MURMELO_E2E_PROGRAM=build-tests/bin/murmelo MURMELO_WEBDRIVER=WebKitWebDriver \
//     dbus-run-session -- node bench/page_bench.mjs [sizes, default 500,3000,10000]
// (the media, made once with ffmpeg, stay in $MURMELO_BENCH_WORK_DIR, default /tmp/murmelo-page-bench)
//
// Every program here gets a fresh cache folder, where GStreamer would rebuild its plugin registry
// at the web process's first media element: about half a second on the page's thread, which a user
// pays once, not at each start. The bench keeps one registry in its work folder for all its
// programs, made afresh at the first start of each run and timed there.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { descendants, residentKiB } from './proc.mjs';

const sizes = (process.argv[2] ?? '500,3000,10000').split(',').map(Number);
const work = process.env.MURMELO_BENCH_WORK_DIR ?? join(tmpdir(), 'murmelo-page-bench');
const HISTORY_SIZE = 2000;
const PLAY_SECONDS = 20;
const SEGMENT_MS = 1000;
// Long enough for the longest transcript: three hours for the default sizes.
const VIDEO_SECONDS = Math.max(...sizes) >= 10000 ? 3 * 3600 : Math.ceil((Math.max(...sizes) * SEGMENT_MS) / 60000) * 60 + 60;
const mediaLength = VIDEO_SECONDS === 3 * 3600 ? 'three hours' : `${VIDEO_SECONDS / 60} minutes`;

// ---- media and library ------------------------------------------------------------------------

function makeMedia() {
  mkdirSync(work, { recursive: true });
  const video = join(work, `${mediaLength}.mp4`);
  if (!existsSync(video)) {
    console.log(`making an mp4 of ${mediaLength} (once)…`);
    execFileSync('ffmpeg', [
      '-v', 'error', '-f', 'lavfi', '-i', 'color=c=gray:s=64x36:r=1', '-f', 'lavfi', '-i', 'sine=frequency=220:sample_rate=16000',
      '-t', String(VIDEO_SECONDS), '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
      '-c:a', 'aac', '-b:a', '24k', '-movflags', '+faststart', `${video}.part.mp4`,
    ]);
    execFileSync('mv', [`${video}.part.mp4`, video]);
  }
  const note = join(work, `voice note of ${mediaLength}.wav`);
  if (!existsSync(note)) {
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=330:sample_rate=16000', '-t', String(VIDEO_SECONDS),
      '-ac', '1', `${note}.part.wav`]);
    execFileSync('mv', [`${note}.part.wav`, note]);
  }
  return { video, note };
}

const WORDS = ('we should look at the budget for next year and then the plan about hiring more people in the team ' +
  'because our numbers grew and everybody agreed that it makes sense to wait until march before deciding').split(' ');

function sentence(idx) {
  const words = [];
  for (let k = 0; k < 14; k += 1) words.push(WORDS[(idx * 7 + k * 13) % WORDS.length]);
  return `${words.join(' ')}.`;
}

const quoted = (text) => `'${String(text).replaceAll("'", "''")}'`;

// The bench's transcripts newest first (on top of History), then the 2,000 others.
function seedLibrary(database, media) {
  const now = Math.floor(Date.now() / 1000);
  const statements = ['BEGIN;'];
  let speakerId = 1;
  const transcript = ({ id, path, name, count, sourceType, age }) => {
    statements.push(`INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count,
      created_at, source_type) VALUES (${quoted(id)}, ${quoted(path)}, ${quoted(name)}, 'small', 'en',
      ${count * SEGMENT_MS}, ${count * 14}, ${now - age}, ${quoted(sourceType)});`);
    const speakers = sourceType === 'microphone' ? [] : [speakerId, speakerId + 1];
    speakers.forEach((sid, k) =>
      statements.push(`INSERT INTO speakers (id, transcript_id, name, color, created_at)
        VALUES (${sid}, ${quoted(id)}, 'Speaker ${k + 1}', '${k ? '#ff7a59' : '#4f8cff'}', ${now});`));
    speakerId += speakers.length;
    for (let idx = 0; idx < count; idx += 1) {
      const speaker = speakers.length ? speakers[Math.floor(idx / 3) % 2] : 'NULL';
      statements.push(`INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, speaker_id)
        VALUES (${quoted(id)}, ${idx}, ${idx * SEGMENT_MS}, ${idx * SEGMENT_MS + 900}, ${quoted(sentence(idx))}, ${speaker});`);
    }
  };
  sizes.forEach((count, k) => {
    transcript({ id: `file-${count}`, path: join(work, `meeting-${count}.wav`), name: `meeting ${count}.wav`, count, sourceType: 'file', age: k });
    transcript({ id: `note-${count}`, path: media.note, name: `note ${count}`, count, sourceType: 'microphone', age: 10 + k });
    transcript({ id: `video-${count}`, path: media.video, name: `video ${count}.mp4`, count, sourceType: 'file', age: 20 + k });
  });
  for (let i = 0; i < HISTORY_SIZE; i += 1) {
    const id = `h${i}`;
    statements.push(`INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count,
      created_at, source_type) VALUES ('${id}', '/media/${id}.wav', 'recording ${i}.wav', 'small', 'en', 65400, 8,
      ${now - 3600 * 24 * 8 - i * 60}, 'file');`);
    statements.push(`INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text)
      VALUES ('${id}', 0, 0, 1000, ${quoted(i % 30 === 0 ? 'a short call about parking' : 'the weekly planning meeting')});`);
  }
  statements.push('COMMIT;');
  execFileSync('sqlite3', [database], { input: statements.join('\n') });
}

// ---- the web process ------------------------------------------------------------------------

const webProcess = (app) => descendants(app.pid).find((p) => /WebProces/.test(p.name));
const residentMiB = (pid) => residentKiB(pid) / 1024;
const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
};
const TICKS = 100;

// ---- the page -----------------------------------------------------------------------------------

const ms = (value) => `${Math.round(value)} ms`;

const viewKey = (key) => `document.dispatchEvent(new KeyboardEvent('keydown', { key: '${key}', ctrlKey: true, bubbles: true }));`;

// History (Ctrl+3), or Notes (Ctrl+2) for a voice note, until it shows: the page listens for keys
// only once it has mounted.
async function showList(app, view = 'history') {
  await waitFor(async () => {
    if (await app.present(`[data-view="${view}"]`)) return true;
    await app.page(viewKey(view === 'notes' ? '2' : '3'));
    await new Promise((resolve) => setTimeout(resolve, 250));
    return false;
  }, view);
  await waitFor(() => app.present('[data-testid="transcript-row"]'), `the rows of ${view}`);
}

// The page's shell answers keys once it has mounted: shown as soon as its rail is there.
const waitForShell = (app) => waitFor(() => app.present('nav'), 'the main window');

// Click on the list's row named `name` to the rows painted: a frame after the rows are there.
async function openFromList(app, name, id, view = 'history') {
  await showList(app, view);
  await waitFor(() => app.page(`return [...document.querySelectorAll('[data-testid="transcript-row"] button')]
    .some((b) => b.textContent === arguments[0]);`, name), `${name} in History`);
  return app.session.executeAsync(`
    const [name, id, done] = arguments;
    const button = [...document.querySelectorAll('[data-testid="transcript-row"] button')].find((b) => b.textContent === name);
    const start = performance.now();
    button.click();
    const check = () => {
      const view = document.querySelector('[data-testid="transcript-view"]');
      if (view?.dataset.transcriptId === id && document.querySelector('[data-testid="segment"]')) {
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const painted = performance.now() - start;
          // How long the page stays busy after that: a task queued now runs when it is free.
          const queued = performance.now();
          setTimeout(() => done({ painted, busyAfter: performance.now() - queued }), 0);
        }));
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);`, name, id);
}

// Types `word` into the editor's search a key at a time: each key to the next frame painted after it
// (the field's change is handled and drawn before that frame).
function searchKeys(app, word) {
  return app.session.executeAsync(`
    const [word, done] = arguments;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true }));
    const field = () => document.querySelector('[data-testid="search-field"]');
    const counter = () => document.querySelector('[data-testid="search-counter"]').textContent;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const times = [];
    const counts = [];
    const next = (k) => {
      if (k > word.length) { done({ times, counts }); return; }
      const start = performance.now();
      setter.call(field(), word.slice(0, k));
      field().dispatchEvent(new Event('input', { bubbles: true }));
      requestAnimationFrame(() => setTimeout(() => {
        times.push(performance.now() - start);
        counts.push(counter());
        setTimeout(() => next(k + 1), 50);
      }, 0));
    };
    const ready = () => (field() ? next(1) : requestAnimationFrame(ready));
    ready();`, word);
}

// Commits one edit with Ctrl+Enter: to the row showing it and every later frame under 50 ms apart.
function editOnce(app) {
  return app.session.executeAsync(`
    const done = arguments[0];
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    const texts = document.querySelectorAll('[data-testid="segment-text"]');
    const target = texts[Math.min(2, texts.length - 1)];
    const row = target.closest('[data-testid="segment"]');
    target.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    const edited = 'An edited sentence, committed once ' + Date.now();
    requestAnimationFrame(() => {
      const field = row.querySelector('[data-testid="segment-editor"]');
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      setter.call(field, edited);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const start = performance.now();
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true, cancelable: true }));
      let shown = null;
      let lastLong = 0;
      let last = start;
      const frame = (now) => {
        if (shown === null && row.querySelector('[data-testid="segment-text"]')?.textContent === edited) shown = now - start;
        if (now - last > 50) lastLong = now - start;
        last = now;
        if (now - start < 1500) requestAnimationFrame(frame);
        else done({ shown, settled: shown === null ? null : Math.max(shown, lastLong) });
      };
      requestAnimationFrame(frame);
    });`);
}

// Starts playback with `play` (a page script), then records frames for the given seconds and the
// moment the second row (from 1 s of media on) is highlighted.
async function playFor(app, playScript) {
  const web = webProcess(app);
  const ticks = cpuTicks(web.pid);
  const wall = Date.now();
  const result = await app.session.executeAsync(`
    const [seconds, done] = arguments;
    const frames = [];
    let highlight = null;
    const start = performance.now();
    (${playScript})();
    let last = start;
    const frame = (now) => {
      frames.push(now - last);
      last = now;
      if (highlight === null && document.querySelector('[data-active-track]')?.dataset.idx === '1') highlight = now - start;
      if (now - start < seconds * 1000) requestAnimationFrame(frame);
      else {
        // A short answer: WebDriver chokes on long arrays.
        const sorted = frames.sort((a, b) => a - b);
        const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
        done({ median: at(0.5), p95: at(0.95), worst: sorted.at(-1), highlight });
      }
    };
    requestAnimationFrame(frame);`, PLAY_SECONDS);
  const cpu = ((cpuTicks(web.pid) - ticks) / TICKS / ((Date.now() - wall) / 1000)) * 100;
  return {
    medianFrame: result.median,
    p95Frame: result.p95,
    worstFrame: result.worst,
    cpu,
    // The second row starts at 1 s of media: what is left is the page's own delay.
    highlightDelay: result.highlight === null ? null : result.highlight - SEGMENT_MS,
  };
}

// A command asked as the page asks it: its answer through the bridge, then the answer's parse; the
// best of three, as the page may still be busy starting. (Asked over WebDriver, the answer would
// also travel back to this script.)
const askFromPage = (app, cmd, args) => app.session.executeAsync(`
  const [cmd, args, done] = arguments;
  const ask = async () => {
    const start = performance.now();
    const text = await window.webkit.messageHandlers.murmelo.postMessage(JSON.stringify({ cmd, args }));
    const answered = performance.now();
    JSON.parse(text);
    return { answer: answered - start, parse: performance.now() - answered, length: text.length };
  };
  (async () => {
    const tries = [await ask(), await ask(), await ask()];
    done(tries.reduce((best, next) => (next.answer + next.parse < best.answer + best.parse ? next : best)));
  })();`, cmd, args);

async function runSize(count, env) {
  const app = await startProgram({ env });
  const figures = { count };
  try {
    await app.waitForPage();
    await waitForShell(app);
    const web = webProcess(app);
    figures.coreAnswer = await askFromPage(app, 'get_transcript', { id: `file-${count}` });
    // The first open in a program pays for loading the editor's code and faces; the second shows
    // what the length of the transcript costs.
    figures.open = await openFromList(app, `meeting ${count}.wav`, `file-${count}`);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    figures.domNodes = await app.page('return document.getElementsByTagName("*").length;');
    figures.memory = residentMiB(web.pid);
    figures.openAgain = await openFromList(app, `meeting ${count}.wav`, `file-${count}`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    figures.search = await searchKeys(app, 'budge');
    figures.edit = await editOnce(app);

    await openFromList(app, `note ${count}`, `note-${count}`, 'notes');
    await waitFor(() => app.present('button[aria-label="Play"]'), 'the player bar');
    figures.track = await playFor(app, `() => document.querySelector('button[aria-label="Play"]').click()`);
    await app.page(`document.querySelector('button[aria-label="Pause"]')?.click();`);

    await app.invoke('ensure_audio_preview', { path: env.BENCH_VIDEO });
    await openFromList(app, `video ${count}.mp4`, `video-${count}`);
    await waitFor(() => app.page('return (document.querySelector("video")?.readyState ?? 0) >= 1;'), 'the video metadata');
    // The preview is known at once (made before): give the page a moment, as a user would take.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    figures.video = await playFor(app, `() => document.querySelector('video').play()`);
    figures.memoryAfter = residentMiB(web.pid);
  } finally {
    await app.close();
  }
  return figures;
}

async function runHistory(env) {
  const app = await startProgram({ env });
  try {
    await app.waitForPage();
    await waitForShell(app);
    const web = webProcess(app);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const before = residentMiB(web.pid);
    const coreAnswer = await askFromPage(app, 'list_transcripts', {});
    const showHistoryTimed = () => app.session.executeAsync(`
      const done = arguments[0];
      const start = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: '3', ctrlKey: true, bubbles: true }));
      const check = () => {
        if (document.querySelector('[data-testid="transcript-row"]')) {
          requestAnimationFrame(() => requestAnimationFrame(() => done({ painted: performance.now() - start,
            rows: document.querySelectorAll('[data-testid="transcript-row"]').length })));
        } else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);`);
    const shown = await showHistoryTimed();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const after = residentMiB(web.pid);
    await app.page(viewKey('1'));
    await waitFor(() => app.present('[data-view="workspace"]'), 'the Workspace');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const shownAgain = await showHistoryTimed();
    await new Promise((resolve) => setTimeout(resolve, 1000));
    // "meeting" is in the text of most of them: each key, and the answer, against the longest frame.
    const search = await app.session.executeAsync(`
      const done = arguments[0];
      const word = 'meeting';
      const field = document.querySelector('input[type=search]');
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const gaps = [];
      let last = performance.now();
      let shownNoMatches = false;
      const start = performance.now();
      const frame = (now) => {
        gaps.push(now - last);
        last = now;
        if (document.body.innerText.includes('No transcripts match')) shownNoMatches = true;
        if (now - start < 2500) requestAnimationFrame(frame);
        else done({ worstFrame: Math.max(...gaps), shownNoMatches,
          setSize: document.querySelector('[data-testid="transcript-row"]')?.getAttribute('aria-setsize') });
      };
      requestAnimationFrame(frame);
      word.split('').forEach((_, k) => setTimeout(() => {
        setter.call(field, word.slice(0, k + 1));
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }, 80 * k));`);
    return { shown, shownAgain, coreAnswer, before, after, search };
  } finally {
    await app.close();
  }
}

// ---- run -------------------------------------------------------------------------------------

const media = makeMedia();
const data = join(work, 'data');
// A fresh library each run; the previews made before stay.
for (const file of ['history.db', 'history.db-wal', 'history.db-shm']) rmSync(join(data, 'Murmelo', file), { force: true });
mkdirSync(join(data, 'Murmelo', 'models'), { recursive: true });
writeFileSync(join(data, 'Murmelo', 'models', 'ggml-small.bin'), 'a model');
const gstRegistry = join(work, 'gstreamer-registry.bin');
rmSync(gstRegistry, { force: true });
const env = { LANG: 'C.UTF-8', XDG_DATA_HOME: data, BENCH_VIDEO: media.video, GST_REGISTRY: gstRegistry };
// The page's first question about media makes GStreamer's registry (or reads it): that call's time.
const firstMediaQuery = (app) => app.page(`const start = performance.now();
  document.createElement('audio').canPlayType('audio/wav');
  return performance.now() - start;`);
let registryMade;
{
  // The first start creates the library; then it is filled as finished jobs would have left it.
  const app = await startProgram({ env });
  await app.waitForPage();
  await waitForShell(app);
  registryMade = await firstMediaQuery(app);
  await app.invoke('list_transcripts');
  for (const count of sizes) writeFileSync(join(work, `meeting-${count}.wav`), '');
  seedLibrary(join(data, 'Murmelo', 'history.db'), media);
  console.log(`making the video's audio preview (a 48 kHz stereo WAV of ${mediaLength})…`);
  await app.invoke('ensure_audio_preview', { path: media.video });
  await app.close();
}

let registryRead;
{
  const app = await startProgram({ env });
  await app.waitForPage();
  await waitForShell(app);
  registryRead = await firstMediaQuery(app);
  await app.close();
}

const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`page benchmark; load average at start ${load()} (8 cores)`);
const results = [];
for (const count of sizes) {
  results.push(await runSize(count, env));
  console.log(`  ${count} segments done; load ${load()}`);
}
const history = await runHistory(env);

const row = (label, pick) => console.log(`| ${label} | ${results.map((r) => pick(r)).join(' | ')} |`);
console.log('');
console.log(`| | ${results.map((r) => `${r.count} segments`).join(' | ')} |`);
console.log(`|---|${results.map(() => '---').join('|')}|`);
row('click in History to the rows painted, first open', (r) => ms(r.open.painted));
row('the same, opened again', (r) => ms(r.openAgain.painted));
row('get_transcript asked from the page: answer / parse', (r) => `${ms(r.coreAnswer.answer)} / ${ms(r.coreAnswer.parse)} ` +
  `(${(r.coreAnswer.length / 1e6).toFixed(2)} MB)`);
row('then the page busy for', (r) => ms(Math.max(r.open.busyAfter, r.openAgain.busyAfter)));
row('DOM nodes after opening', (r) => r.domNodes);
row('web process memory after opening', (r) => `${Math.round(r.memory)} MiB`);
row('web process memory after the whole run', (r) => `${Math.round(r.memoryAfter)} MiB`);
row('search "budge", key by key, to the counter painted', (r) => r.search.times.map((t) => Math.round(t)).join(' / ') + ' ms');
row('  hits per key', (r) => r.search.counts.join(' '));
row('one edit committed: shown / settled', (r) => `${ms(r.edit.shown)} / ${ms(r.edit.settled)}`);
for (const [label, key] of [['whole track', 'track'], ['video', 'video']]) {
  row(`${label}: frame median / p95 / worst`, (r) => `${ms(r[key].medianFrame)} / ${ms(r[key].p95Frame)} / ${ms(r[key].worstFrame)}`);
  row(`${label}: web process CPU`, (r) => `${Math.round(r[key].cpu)} %`);
  row(`${label}: row highlighted after its start`, (r) => (r[key].highlightDelay === null ? 'never' : ms(r[key].highlightDelay)));
}
console.log('');
console.log(`The web process's first media element: GStreamer's plugin registry made in ${ms(registryMade)} (once on a ` +
  `machine, paid by no open above), read in ${ms(registryRead)} (every start after)`);
console.log(`History with ${HISTORY_SIZE} transcripts: painted ${ms(history.shown.painted)}, shown again ${ms(history.shownAgain.painted)} ` +
  `(${history.shown.rows} rows in the page; list_transcripts asked from the page ${ms(history.coreAnswer.answer)}, parsed in ${ms(history.coreAnswer.parse)}); ` +
  `web process ${Math.round(history.before)} → ${Math.round(history.after)} MiB`);
console.log(`  content search "meeting" typed (1 key / 80 ms): longest frame ${ms(history.search.worstFrame)}, ` +
  `"No matches" shown meanwhile: ${history.search.shownNoMatches ? 'yes' : 'no'}, list then ${history.search.setSize} rows long`);
console.log(`load average at the end ${load()}`);
process.exit(0);
