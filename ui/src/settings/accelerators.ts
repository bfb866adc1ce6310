// Accelerator texts ("Control+Shift+A") as the core's global-shortcut service takes them.
import { DEFAULT_DICTATION_SHORTCUT } from "./defaults";

type Modifier = "CommandOrControl" | "Control" | "Shift" | "Alt";

const MODIFIER_ORDER: readonly Modifier[] = ["CommandOrControl", "Control", "Shift", "Alt"];

// A Map, not an object: "constructor" or "__proto__" must not pass for a modifier.
const MODIFIER_SPELLINGS = new Map<string, Modifier>([
  ["commandorcontrol", "CommandOrControl"],
  ["cmdorctrl", "CommandOrControl"],
  ["cmdorcontrol", "CommandOrControl"],
  ["commandorctrl", "CommandOrControl"],
  ["ctrlorcmd", "CommandOrControl"],
  ["control", "Control"],
  ["ctrl", "Control"],
  ["shift", "Shift"],
  ["alt", "Alt"],
  ["option", "Alt"],
]);

/** A single letter, digit or F1..F24, in its canonical spelling; null otherwise. */
function canonicalKey(text: string): string | null {
  const upper = text.toUpperCase();
  if (/^[A-Z0-9]$/.test(upper)) return upper;
  const fKey = /^F([1-9]|1[0-9]|2[0-4])$/.exec(upper);
  return fKey ? `F${fKey[1]}` : null;
}

export function normalizeAccelerator(text: string): string | null {
  const parts = text
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (parts.length < 2) return null;
  const modifiers = new Set<Modifier>();
  let key: string | null = null;
  for (const part of parts) {
    const modifier = MODIFIER_SPELLINGS.get(part.toLowerCase());
    if (modifier) {
      modifiers.add(modifier);
      continue;
    }
    const candidate = canonicalKey(part);
    if (candidate === null || key !== null) return null;
    key = candidate;
  }
  if (key === null || modifiers.size === 0) return null;
  return [...MODIFIER_ORDER.filter((m) => modifiers.has(m)), key].join("+");
}

export function isMacPlatform(): boolean {
  const platform = navigator.platform || navigator.userAgent;
  return /mac|iphone|ipad|ipod/i.test(platform);
}

const DISPLAY_WORDS: Record<"mac" | "other", Record<Modifier, string>> = {
  mac: { CommandOrControl: "Cmd", Control: "Control", Shift: "Shift", Alt: "Option" },
  other: { CommandOrControl: "Ctrl", Control: "Ctrl", Shift: "Shift", Alt: "Alt" },
};

export function displayAccelerator(text: string): string {
  const canonical = normalizeAccelerator(text) ?? DEFAULT_DICTATION_SHORTCUT;
  const words = DISPLAY_WORDS[isMacPlatform() ? "mac" : "other"];
  return canonical
    .split("+")
    .map((part) => words[part as Modifier] ?? part)
    .join("+");
}

type KeyEventLike = Pick<KeyboardEvent, "code" | "key" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey">;

/** The key of an event: its physical key first, so Option+E still gives E. */
function keyOfEvent(event: KeyEventLike): string | null {
  const physical = /^(?:Key([A-Z])|Digit([0-9])|(F(?:[1-9]|1[0-9]|2[0-4])))$/.exec(event.code ?? "");
  if (physical) return physical[1] ?? physical[2] ?? physical[3] ?? null;
  return canonicalKey(event.key ?? "");
}

export function acceleratorFromKeyEvent(event: KeyEventLike): string | null {
  const key = keyOfEvent(event);
  if (key === null) return null;
  const modifiers: Modifier[] = [];
  if (event.metaKey) modifiers.push("CommandOrControl");
  if (event.ctrlKey) modifiers.push("Control");
  if (event.shiftKey) modifiers.push("Shift");
  if (event.altKey) modifiers.push("Alt");
  if (modifiers.length === 0) return null;
  return normalizeAccelerator([...modifiers, key].join("+"));
}
