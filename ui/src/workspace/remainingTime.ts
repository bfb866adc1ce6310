// How long a run still needs, from its share done and the time it has taken so far.
export function formatRemainingTime(percent: number, startedAt: number, now: number = Date.now()): string {
  if (percent <= 0) return "—";
  const elapsed = now - startedAt;
  const total = elapsed / (percent / 100);
  const remaining = Math.max(0, total - elapsed);
  const seconds = Math.round(remaining / 1000);
  if (seconds < 60) return `~${seconds}s`;
  return `~${Math.round(seconds / 60)} min`;
}
