// A stand-in for the desktop host in jsdom: answers the page's bridge calls from a
// table of handlers, records every call, and delivers events the way the host does.
import { vi } from "vitest";

export interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

const defaultHandlers: Record<string, Handler> = {
  get_startup_context: () => ({ launched_from_autostart: false }),
  get_dictation_shortcut_reach: () => ({ systemWide: true, desktopShortcut: null }),
  list_models: () => [],
  list_transcripts: () => [],
  "plugin:autostart|is_enabled": () => false,
  "plugin:window|get_all_windows": () => ["main"],
  "plugin:event|emit": (args) => {
    // The host sends an emitted event to every window, the sender included.
    queueMicrotask(() => hostEmit(String(args.event), args.payload));
    return null;
  },
};

let handlers: Record<string, Handler> = {};
export const calls: HostCall[] = [];

/** Answers `cmd` with what `handler` returns; a thrown string or a rejected promise rejects the call. */
export function onCommand(cmd: string, handler: Handler): void {
  handlers[cmd] = handler;
}

export function callsOf(cmd: string): HostCall[] {
  return calls.filter((call) => call.cmd === cmd);
}

export function commandNames(): string[] {
  return calls.map((call) => call.cmd);
}

/** Delivers an event as the host does: the payload as JSON text. */
export function hostEmit(event: string, payload: unknown): void {
  window.__murmeloReceiveEvent?.(event, JSON.stringify(payload ?? null));
}

async function answer(text: string): Promise<string> {
  const { cmd, args } = JSON.parse(text) as HostCall;
  calls.push({ cmd, args });
  const handler = handlers[cmd] ?? defaultHandlers[cmd] ?? (() => null);
  try {
    const value = await handler(args);
    return JSON.stringify({ ok: true, value: value ?? null });
  } catch (error) {
    return JSON.stringify({ ok: false, error: typeof error === "string" ? error : String(error) });
  }
}

export function installMockHost(): void {
  handlers = {};
  calls.length = 0;
  window.webkit = { messageHandlers: { murmelo: { postMessage: vi.fn(answer) } } };
  window.__MURMELO__ = { windowLabel: "main", mediaBase: "http://127.0.0.1:4711/token/" };
}
