// Start-up benchmark: the program against a bare WebKitGTK window (one view, a one-line page that
// posts one script message), started alternately on fresh data folders: the time from process start
// to the page's first message, and the resident memory of the main, web and network processes once
// idle. Then each view's first opening in the program. Prints figures; asserts nothing. Both draw
// with the hardware acceleration policy the program chooses for this machine (each prints the one
// it used); one more row gives the bare window with WebKit's default policy, for the record.
//
//   cmake --build build-tests --target murmelo bare_web_view
//   MURMELO_E2E_PROGRAM=build-tests/bin/murmelo dbus-run-session -- node bench/startup.mjs [runs] [--views-only]
// (a build with MURMELO_TESTS=ON: the program reports its first bridge call only there; the bare
// window is bin/bare_web_view beside the program, or MURMELO_BARE_WEB_VIEW)
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { startProgram, startXvfb, waitFor } from '../tests/e2e/harness.mjs';
import { descendants, residentKiB } from './proc.mjs';

const runs = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 5);
const viewsOnly = process.argv.includes('--views-only');
const program = resolve(process.env.MURMELO_E2E_PROGRAM ?? '');
const bare = resolve(process.env.MURMELO_BARE_WEB_VIEW ?? join(dirname(program), 'bare_web_view'));
const IDLE_MS = 5000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const load = () => loadavg().map((value) => value.toFixed(1)).join(', ');

// Starts `command` on its own display and data folders; resolves with the milliseconds from the
// spawn to the first stderr line matching `marker` (and to the one matching `committed`, if given),
// the idle memory in KiB and the hardware acceleration policy it reported.
async function measureStart({ command, args = [], marker, committed = null, env = {} }) {
  const state = mkdtempSync(join(tmpdir(), 'murmelo-startup-'));
  const { xvfb, display } = await startXvfb();
  const child = spawn(command, args, {
    env: {
      ...process.env,
      DISPLAY: display,
      XDG_DATA_HOME: join(state, 'data'),
      XDG_CONFIG_HOME: join(state, 'config'),
      XDG_CACHE_HOME: join(state, 'cache'),
      GTK_A11Y: 'none',
      NO_AT_BRIDGE: '1',
      MESA_SHADER_CACHE_DISABLE: 'true',
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const started = performance.now();
  const ended = new Promise((done) => child.on('exit', done));
  try {
    let output = '';
    let committedMs = null;
    const first = new Promise((done, fail) => {
      child.stderr.on('data', (chunk) => {
        output += chunk;
        if (marker.test(output)) done(performance.now() - started);
        if (committed && committedMs === null && committed.test(output)) committedMs = performance.now() - started;
      });
      child.on('exit', (code) => fail(new Error(`${command} ended with ${code} before its first message:\n${output}`)));
    });
    const firstMs = await Promise.race([first, sleep(60000).then(() => Promise.reject(new Error('no first message')))]);
    await sleep(IDLE_MS);
    const main = residentKiB(child.pid);
    let web = 0;
    let other = 0;
    for (const { pid, name } of descendants(child.pid)) {
      if (/^WebKit(Web|Network)/.test(name)) web += residentKiB(pid);
      else other += residentKiB(pid);
    }
    const policy = /hardware acceleration policy: (\S+)/.exec(output)?.[1] ?? 'not reported';
    return { firstMs, committedMs, main, web, other, policy };
  } finally {
    child.kill('SIGTERM');
    await Promise.race([ended, sleep(5000)]);
    if (child.exitCode === null) child.kill('SIGKILL');
    xvfb.kill('SIGTERM');
    rmSync(state, { recursive: true, force: true });
  }
}

const starts = {
  bare: { command: bare, marker: /first message/ },
  // The page's first message is its first call; the settings it hands the core in its first
  // commit's effects (set_background_mode first) mark the first screen committed.
  murmelo: {
    command: program,
    marker: /first bridge call/,
    committed: /bridge call set_background_mode /,
    env: { MURMELO_STARTUP_REPORT: '1' },
  },
  bareWebKitDefault: { command: bare, args: ['--webkit-default-policy'], marker: /first message/ },
};

async function compareStarts() {
  const samples = { bare: [], murmelo: [], bareWebKitDefault: [] };
  const orders = [
    ['bare', 'murmelo', 'bareWebKitDefault'],
    ['murmelo', 'bareWebKitDefault', 'bare'],
    ['bareWebKitDefault', 'bare', 'murmelo'],
  ];
  for (let run = 0; run < runs; run += 1) {
    // Rotate which goes first, so none always meets a warmer machine.
    for (const which of orders[run % orders.length]) samples[which].push(await measureStart(starts[which]));
  }
  const mib = (kib) => (kib / 1024).toFixed(0);
  const span = (values, unit, format) =>
    `${format(Math.min(...values))}-${format(Math.max(...values))}, median ${format(median(values))} ${unit}`;
  const policies = (which) => [...new Set(samples[which].map((sample) => sample.policy))].join(', ');
  const rows = [
    ['process start to the first message from the page', (s) => s.firstMs, 'ms', (v) => v.toFixed(0)],
    ['resident memory, idle, main process', (s) => s.main, 'MiB', mib],
    ['resident memory, idle, web and network processes', (s) => s.web, 'MiB', mib],
    ['all processes', (s) => s.main + s.web + s.other, 'MiB', mib],
  ];
  console.log(`\nstart-up, ${runs} alternated runs each, fresh data folders (load average ${load()})`);
  console.log(
    `hardware acceleration policy: bare window ${policies('bare')}, Murmelo ${policies('murmelo')}` +
      ` (the last column: the bare window with WebKit's default, ${policies('bareWebKitDefault')})`,
  );
  console.log('| | bare WebKitGTK window | Murmelo | ratio | bare window, WebKit\'s default policy |');
  console.log('|---|---|---|---|---|');
  for (const [label, pick, unit, format] of rows) {
    const [b, m, d] = ['bare', 'murmelo', 'bareWebKitDefault'].map((which) => samples[which].map(pick));
    const ratio = (median(m) / median(b)).toFixed(2);
    console.log(`| ${label} | ${span(b, unit, format)} | ${span(m, unit, format)} | ${ratio}x | ${span(d, unit, format)} |`);
  }
  const committed = samples.murmelo.map((sample) => sample.committedMs).filter((value) => value !== null);
  if (committed.length > 0) {
    const format = (v) => v.toFixed(0);
    console.log(`| process start to the first screen committed | - | ${span(committed, 'ms', format)} | - | - |`);
  }
}

// --- each view's first opening -------------------------------------------------------------------

// A script for the page: runs `action` (script text), then answers the milliseconds until
// `selector` is in the document, seen by a mutation observer (frames may be throttled on a display
// nobody looks at). The driver runs it; the page's own rules forbid evaluating strings.
const timedOpen = (action) => `
  const [selector, done] = arguments;
  const started = performance.now();
  let answered = false;
  const answer = (value) => {
    if (answered) return;
    answered = true;
    observer.disconnect();
    done(value);
  };
  const seen = () => document.querySelector(selector) !== null;
  const observer = new MutationObserver(() => seen() && answer(performance.now() - started));
  observer.observe(document, { childList: true, subtree: true, attributes: true });
  ${action};
  if (seen()) answer(performance.now() - started);
  setTimeout(() => answer(null), 20000);  // never shown: counted apart`;

function seedLibrary(database, mediaPath) {
  const now = Math.floor(Date.now() / 1000);
  const segments = Array.from({ length: 40 }, (_, idx) =>
    `('talk', ${idx}, ${idx * 1000}, ${idx * 1000 + 900}, 'Sentence number ${idx} of the meeting.', NULL)`);
  execFileSync('sqlite3', [database], {
    input: `BEGIN;
      INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count, created_at, source_type)
        VALUES ('talk', '${mediaPath}', 'talk.wav', 'small', 'en', 40000, 240, ${now}, 'file');
      INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, speaker_id) VALUES ${segments.join(',')};
      COMMIT;`,
  });
}

async function timeViews() {
  const times = { 'getting-started dialog (after page start)': [], settings: [], 'editor with player': [], 'export dialog': [] };
  for (let run = 0; run < runs; run += 1) {
    // Fresh data: the first-run dialog shows at start.
    let app = await startProgram({ captureOutput: true });
    try {
      times['getting-started dialog (after page start)'].push(
        await app.session.executeAsync(`
          const done = arguments[0];
          const found = () => document.querySelector('[role="dialog"]') !== null;
          if (found()) return done(performance.now());
          const observer = new MutationObserver(() => {
            if (!found()) return;
            observer.disconnect();
            done(performance.now());
          });
          observer.observe(document, { childList: true, subtree: true });`),
      );
    } finally {
      await app.close();
    }

    const work = mkdtempSync(join(tmpdir(), 'murmelo-views-'));
    try {
      const data = join(work, 'data');
      mkdirSync(join(data, 'Murmelo', 'models'), { recursive: true });
      writeFileSync(join(data, 'Murmelo', 'models', 'ggml-small.bin'), 'a model');  // no first-run dialog
      const media = join(work, 'talk.wav');
      execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=40', '-ar', '16000', media]);
      app = await startProgram({ env: { XDG_DATA_HOME: data }, captureOutput: true });
      try {
        await app.waitForPage();
        await app.invoke('list_transcripts');
        seedLibrary(join(data, 'Murmelo', 'history.db'), media);
        // Each view opens after a pause, so the work of the one before (the editor loading its media)
        // is not counted against it.
        const open = async (action, selector) => {
          await sleep(1000);
          return app.session.executeAsync(timedOpen(action), selector);
        };
        const key = (k) => `document.dispatchEvent(new KeyboardEvent('keydown', { key: '${k}', ctrlKey: true, bubbles: true, cancelable: true }))`;
        times.settings.push(await open(key(','), '[data-view="settings"]'));
        await open(key('3'), '[data-testid="transcript-row"] button');
        times['editor with player'].push(
          await open(
            `[...document.querySelectorAll('[data-testid="transcript-row"] button')].find((b) => b.textContent === 'talk.wav').click()`,
            '[data-testid="transcript-view"] [data-testid="segment-text"]',
          ),
        );
        await waitFor(() => app.present('[data-testid="export-bar"] button:not([disabled])'), 'the export buttons');
        times['export dialog'].push(
          await open(`document.querySelector('[data-testid="export-bar"] button:not([disabled])').click()`, '[role="dialog"]'),
        );
      } finally {
        await app.close();
      }
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  }
  console.log(`\nfirst opening of each view, ${runs} runs, ${program} (load average ${load()})`);
  for (const [view, values] of Object.entries(times)) {
    const shown = values.filter((value) => value !== null);
    const missed = values.length - shown.length;
    console.log(
      `  ${view}: median ${shown.length ? median(shown).toFixed(0) : '-'} ms (all: ${shown.map((v) => v.toFixed(0)).join(', ')})` +
        (missed ? `; not shown within 20 s in ${missed} run(s)` : ''),
    );
  }
}

if (!viewsOnly) await compareStarts();
await timeViews();
process.exit(0);
