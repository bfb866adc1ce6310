// Start-up benchmark: the time from process start to the page's first bridge call, and the
// resident memory of the program and its web processes once idle. Prints figures; asserts nothing.
//
//   MURMELO_E2E_PROGRAM=build-tests/bin/murmelo dbus-run-session -- node bench/startup.mjs [runs]
// (a build with MURMELO_TESTS=ON: the program reports its first bridge call only there)
import { readFileSync, readdirSync } from 'node:fs';
import { startProgram, waitFor } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 5);

function residentKiB(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return line ? Number(line.split(/\s+/)[1]) : 0;
  } catch {
    return 0;
  }
}

// The program's child processes (WebKit's web and network processes), by name.
function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push({ pid: Number(entry), name });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const firstCall = [];
const memory = [];
for (let run = 0; run < runs; run += 1) {
  const app = await startProgram({ env: { MURMELO_STARTUP_REPORT: '1' }, captureOutput: true });
  try {
    await app.waitForPage();
    // The page makes its first call at load; should it make none, this one is the first.
    await app.invoke('get_startup_context');
    const reported = await waitFor(() => /first bridge call (\d+) ms/.exec(app.output()), 'the start-up report');
    firstCall.push(Number(reported[1]));
    await new Promise((resolve) => setTimeout(resolve, 3000));  // let it go idle
    const processes = [{ pid: app.pid, name: 'murmelo' }, ...children(app.pid)];
    memory.push(processes.map((p) => ({ ...p, kib: residentKiB(p.pid) })));
  } finally {
    await app.close();
  }
}

console.log(`start-up, ${runs} runs`);
console.log(`  process start to first bridge call: median ${median(firstCall)} ms (all: ${firstCall.join(', ')})`);
const last = memory.at(-1);
for (const entry of last) console.log(`  resident memory, idle: ${entry.name} ${(entry.kib / 1024).toFixed(1)} MiB`);
const totals = memory.map((set) => set.reduce((sum, p) => sum + p.kib, 0));
console.log(`  resident memory, idle, all processes: median ${(median(totals) / 1024).toFixed(1)} MiB`);
process.exit(0);
