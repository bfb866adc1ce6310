// Bridge soak: many mixed calls through the real page bridge, some with large answers (a long
// transcript list, a transcript of many segments, an export of it) or large arguments (a voice note
// of a megabyte), several in flight at once, against a library made for it. Prints the main
// process's resident memory (anonymous and file-backed) at rest before, at its peak, at the end and
// after a rest; asserts nothing.
//
//   cmake --build build-tests --target murmelo
//   MURMELO_E2E_PROGRAM=build-tests/bin/murmelo dbus-run-session -- node bench/bridge_soak.mjs \
//     [--seconds N (default 300)] [--transcripts N (default 5000)] [--segments N (default 20000)]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from '../tests/e2e/harness.mjs';
import { statusField } from './proc.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const seconds = option('--seconds', 300);
const transcriptCount = option('--transcripts', 5000);
const segmentCount = option('--segments', 20000);
const CONCURRENCY = 4;
const ROUND_MS = 10000; // one page script at a time stays far inside the driver's script time-out
const REST_MS = 10000;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const quoted = (text) => `'${String(text).replaceAll("'", "''")}'`;
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

// One long transcript (the editor's worst case) and many short ones (History's list).
function seedLibrary(database) {
  const now = Math.floor(Date.now() / 1000);
  const statements = ['BEGIN;'];
  statements.push(`INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count,
    created_at, source_type) VALUES ('long', '/media/long.wav', 'long meeting.wav', 'small', 'en',
    ${segmentCount * 3000}, ${segmentCount * 12}, ${now}, 'file');`);
  statements.push(`INSERT INTO speakers (id, transcript_id, name, color, created_at) VALUES (1, 'long', 'Ann', '#F5A623', ${now});`);
  for (let idx = 0; idx < segmentCount; idx += 1) {
    const text = `segment ${idx}: the planning meeting went on about budgets, parking and the summer schedule`;
    statements.push(`INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, speaker_id)
      VALUES ('long', ${idx}, ${idx * 3000}, ${idx * 3000 + 2500}, ${quoted(text)}, ${idx % 2 ? 1 : 'NULL'});`);
  }
  for (let i = 0; i < transcriptCount; i += 1) {
    statements.push(`INSERT INTO transcripts (id, file_path, file_name, model, language, duration_ms, word_count,
      created_at, source_type) VALUES ('t${i}', '/media/recording-${i}.wav', 'recording ${i}.wav', 'small', 'en',
      65400, 8, ${now - 60 - i}, 'file');`);
    statements.push(`INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text)
      VALUES ('t${i}', 0, 0, 1000, 'a short call about parking');`);
  }
  statements.push('COMMIT;');
  execFileSync('sqlite3', [database], { input: statements.join('\n') });
}

// The page's side: calls from a fixed mix, CONCURRENCY at a time, for `ms`; answers counts.
const ROUND = `
  const [ms, concurrency, exportDir, done] = arguments;
  const post = (cmd, args) => window.webkit.messageHandlers.murmelo.postMessage(JSON.stringify({ cmd, args }))
    .then((text) => JSON.parse(text).ok);
  const voiceNote = Array.from({ length: 1 << 20 }, (_, i) => (i * 7) & 255);
  let n = window.__soakCalls ?? 0;
  const mix = [
    () => post('list_transcripts', {}),
    () => post('get_transcript', { id: 'long' }),
    () => post('search_transcripts', { query: 'parking' }),
    () => post('search_transcripts', { query: 'summer sched' }),
    () => post('update_segment_text', { transcriptId: 't1', idx: 0, text: 'edit ' + n }),
    () => post('rename_transcript', { transcriptId: 't2', fileName: 'renamed ' + n }),
    () => post('create_speaker', { transcriptId: 't3', name: 'Speaker ' + n })
      .then(() => post('get_transcript', { id: 't3' })),
    () => post('export_txt', { transcriptId: 'long', dest: exportDir + '/long.txt', includeTimestamps: true }),
    () => post('get_transcript', { id: 'no_such' }),
    () => post('list_models', {}),
    () => post('get_file_meta', { path: exportDir + '/long.txt' }),
    () => post('save_recording', { bytes: voiceNote, ext: 'webm' }),
  ];
  const counts = { calls: 0, ok: 0, failed: 0 };
  const end = performance.now() + ms;
  const worker = async () => {
    while (performance.now() < end) {
      const call = mix[n++ % mix.length];
      counts.calls += 1;
      (await call().catch(() => false)) ? (counts.ok += 1) : (counts.failed += 1);
    }
  };
  Promise.all(Array.from({ length: concurrency }, worker)).then(() => { window.__soakCalls = n; done(counts); });`;

function memory(pid) {
  const kib = (field) => Number(statusField(pid, field) ?? 0);
  return { rss: kib('VmRSS'), anon: kib('RssAnon'), file: kib('RssFile') };
}
const describe = (m) => `${mib(m.rss)} (anonymous ${mib(m.anon)}, file-backed ${mib(m.file)})`;

const work = mkdtempSync(join(tmpdir(), 'murmelo-soak-'));
const data = join(work, 'data');
const exportDir = join(work, 'exports');
mkdirSync(exportDir);
mkdirSync(join(data, 'Murmelo', 'models'), { recursive: true });
writeFileSync(join(data, 'Murmelo', 'models', 'ggml-tiny.bin'), 'a model');
const env = { LANG: 'C.UTF-8', XDG_DATA_HOME: data };
try {
  {
    // The first start makes the library; then it is filled as finished jobs would have left it.
    const app = await startProgram({ env });
    await app.waitForPage();
    await app.invoke('list_transcripts');
    await app.close();
    seedLibrary(join(data, 'Murmelo', 'history.db'));
  }
  const app = await startProgram({ env });
  try {
    await app.waitForPage();
    await app.invoke('list_transcripts');
    await sleep(REST_MS);
    const pid = app.pid;
    const before = memory(pid);
    let peak = before;
    const sampler = setInterval(() => {
      const now = memory(pid);
      if (now.rss > peak.rss) peak = now;
    }, 200);
    const totals = { calls: 0, ok: 0, failed: 0 };
    const started = performance.now();
    while (performance.now() - started < seconds * 1000) {
      const left = seconds * 1000 - (performance.now() - started);
      const counts = await app.session.executeAsync(ROUND, Math.min(ROUND_MS, left), CONCURRENCY, exportDir);
      for (const key of Object.keys(totals)) totals[key] += counts[key];
    }
    clearInterval(sampler);
    const atEnd = memory(pid);
    await sleep(REST_MS);
    const rested = memory(pid);
    console.log(`bridge soak: ${seconds} s, ${CONCURRENCY} calls in flight, a library of ${transcriptCount} short`);
    console.log(`transcripts and one of ${segmentCount} segments; load average ${loadavg()[0].toFixed(1)}`);
    console.log(`calls ${totals.calls}: ${totals.ok} answered ok, ${totals.failed} refused (one in twelve is meant to be)`);
    console.log(`main process resident memory:`);
    console.log(`  at rest before   ${describe(before)}`);
    console.log(`  peak             ${describe(peak)}`);
    console.log(`  at the end       ${describe(atEnd)}`);
    console.log(`  ${REST_MS / 1000} s later      ${describe(rested)}`);
  } finally {
    await app.close();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
