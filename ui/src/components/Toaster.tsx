import { lazyView } from "../lib/lazyView";

export type ToastKind = "error" | "success" | "warning";

const DEFAULT_TOAST_MS = 4000;

// The toast library is a chunk of its own, fetched once the first screen is committed rather than
// before it. A toast raised before the toaster is mounted shows as it mounts.
const loadToasts = () => import("sonner");
const Sonner = lazyView(loadToasts, "Toaster");

/** Raises a toast at the bottom right; it stays 4 s unless told otherwise. */
export function showToast(kind: ToastKind, text: string, durationMs?: number): void {
  loadToasts().then(
    ({ toast }) => toast[kind](text, { duration: durationMs ?? DEFAULT_TOAST_MS }),
    (error: unknown) => console.error(`[toast] cannot show "${text}":`, error),
  );
}

export function Toaster() {
  return (
    <Sonner
      position="bottom-right"
      theme="dark"
      offset={24}
      visibleToasts={3}
      duration={DEFAULT_TOAST_MS}
      toastOptions={{
        style: {
          background: "var(--bg-elevated)",
          border: "1px solid var(--border-subtle)",
          color: "var(--text-primary)",
          fontSize: "13px",
        },
      }}
    />
  );
}
