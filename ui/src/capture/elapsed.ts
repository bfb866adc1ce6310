// The running time of a capture as the capture bar shows it.

/** Minutes and two-digit seconds of a time in milliseconds; minutes are not wrapped into hours. */
export function formatElapsed(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
