// The age of a recent transcript, in the same English words in every interface language.
export function formatRecentTime(createdAtUnixSec: number, nowMs: number = Date.now()): string {
  const seconds = nowMs / 1000 - createdAtUnixSec;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  if (seconds < 604800) return `${Math.floor(seconds / 86400)}d ago`;
  return new Date(createdAtUnixSec * 1000).toLocaleDateString();
}
