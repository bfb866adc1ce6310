// The page's side of the bridge to the desktop host.
//
// Protocol (the host follows it exactly):
// - A call posts the JSON text {"cmd": name, "args": {...}} to the script message
//   handler `murmelo`; the promise resolves with the JSON text {"ok": true, "value": v}
//   or {"ok": false, "error": "text"}. `invoke` resolves with v or rejects with the
//   bare error text.
// - Names beginning with "plugin:" are the host's own operations (windows, dialogs,
//   launch at login, ...); every other name is a core command.
// - The host delivers every event to every web view by calling
//   window.__murmeloReceiveEvent(event, payloadJsonText).
// - At document start the host defines window.__MURMELO__ with the window label and
//   the base URL of its local media server.

export type UnlistenFn = () => void;

/** What an event listener receives; `payload` is the event's JSON payload. */
export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;

interface HostMessageHandler {
  postMessage(text: string): Promise<unknown>;
}

interface HostContext {
  windowLabel: string;
  mediaBase: string;
}

declare global {
  interface Window {
    __MURMELO__?: HostContext;
    __murmeloReceiveEvent?: (event: string, payloadText: string) => void;
    webkit?: { messageHandlers?: { murmelo?: HostMessageHandler } };
  }
}

type Reply = { ok: true; value: unknown } | { ok: false; error: string };

const listeners = new Map<string, Set<EventHandler<unknown>>>();

function hostHandler(): HostMessageHandler {
  const handler = window.webkit?.messageHandlers?.murmelo;
  if (!handler) throw new Error("the desktop host is not available");
  return handler;
}

function parseReply(text: unknown): Reply {
  if (typeof text !== "string") return { ok: false, error: "malformed reply from the host" };
  try {
    const reply = JSON.parse(text) as Reply;
    if (reply && typeof reply === "object" && typeof reply.ok === "boolean") return reply;
  } catch {
    // falls through to the malformed-reply error
  }
  return { ok: false, error: "malformed reply from the host" };
}

/** Calls a core command or a host operation; rejects with the bare error text. */
export async function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  const replyText = await hostHandler().postMessage(JSON.stringify({ cmd, args }));
  const reply = parseReply(replyText);
  if (!reply.ok) throw reply.error;
  return reply.value as T;
}

/** Listens to an event sent to every window; the returned function stops listening. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  // Wrapped so that the same handler listening twice is removed one listening at a time.
  const entry: EventHandler<unknown> = (e) => handler(e as BridgeEvent<T>);
  handlers.add(entry);
  return () => {
    handlers.delete(entry);
  };
}

/** Sends an event with a payload to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke<null>("plugin:event|emit", { event, payload: payload ?? null });
}

/** Delivers an event from the host to this page's listeners. */
export function receiveEvent(event: string, payloadText: string): void {
  const handlers = listeners.get(event);
  if (!handlers || handlers.size === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadText);
  } catch {
    console.error("[bridge] event with malformed payload:", event);
    return;
  }
  for (const handler of [...handlers]) {
    try {
      handler({ event, payload });
    } catch (error) {
      console.error("[bridge] event listener failed:", event, error);
    }
  }
}

window.__murmeloReceiveEvent = receiveEvent;

/** The label of the window that shows this page ("main" when the host has not said). */
export function currentWindowLabel(): string {
  return window.__MURMELO__?.windowLabel ?? "main";
}

/** The URL through which media elements load a local file from the host's media server. */
export function convertFileSrc(path: string): string {
  const base = window.__MURMELO__?.mediaBase ?? "";
  const relative = path.startsWith("/") ? path.slice(1) : path;
  return base + relative.split("/").map(encodeURIComponent).join("/");
}
