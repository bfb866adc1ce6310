// What the benchmarks read of running processes from /proc: a status field, resident memory, and
// the processes below one (WebKit's web and network processes, any helper).
import { readFileSync, readdirSync } from 'node:fs';

export function statusField(pid, field) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
    return line ? line.split(/\s+/)[1] : undefined;
  } catch {
    return undefined;
  }
}

export const residentKiB = (pid) => Number(statusField(pid, 'VmRSS') ?? 0);

// Every process below `pid`, with its name.
export function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = Number(statusField(entry, 'PPid'));
    if (!parents.has(parent)) parents.set(parent, []);
    parents.get(parent).push(Number(entry));
  }
  const found = [];
  const walk = (id) => {
    for (const child of parents.get(id) ?? []) {
      found.push({ pid: child, name: statusField(child, 'Name') ?? '?' });
      walk(child);
    }
  };
  walk(pid);
  return found;
}
