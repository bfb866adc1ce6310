import { Toaster as Sonner, toast } from "sonner";

export type ToastKind = "error" | "success" | "warning";

const DEFAULT_TOAST_MS = 4000;

/** Raises a toast at the bottom right; it stays 4 s unless told otherwise. */
export function showToast(kind: ToastKind, text: string, durationMs?: number): void {
  toast[kind](text, { duration: durationMs ?? DEFAULT_TOAST_MS });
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
