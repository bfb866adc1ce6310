import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, hostEmit } from "../test/mockHost";
import { DictationHudView } from "./DictationHudView";

const LABEL = "murmelo-dictation-hud";

function pill() {
  return screen.getByTestId("hud-pill");
}

function hides() {
  return callsOf("plugin:window|hide");
}

function announced(event: string) {
  return callsOf("plugin:event|emit")
    .filter((call) => call.args.event === event)
    .map((call) => call.args.payload);
}

async function send(state: unknown) {
  await act(async () => {
    hostEmit("dictation:state", state);
    await Promise.resolve();
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  window.__MURMELO__ = { windowLabel: LABEL, mediaBase: "" };
  render(<DictationHudView />);
  await advance(0);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("dictation HUD page", () => {
  it("listens from the start, announcing itself at mount and once listening", () => {
    expect(pill()).toHaveTextContent("Listening…");
    expect(pill()).toHaveAttribute("data-shown", "true");
    expect(announced("hud:alive")).toEqual([{ label: LABEL }, { label: LABEL }]);
  });

  it("fades a final state at 1.2 s and hides its window at 1.45 s, reporting each state it got", async () => {
    await send({ kind: "transcribing" });
    expect(pill()).toHaveTextContent("Transcribing…");
    await send({ kind: "done", preview: "Hello world" });
    expect(pill()).toHaveTextContent("Hello world");
    await advance(1199);
    expect(pill()).toHaveAttribute("data-shown", "true");
    await advance(1);
    expect(pill()).toHaveAttribute("data-shown", "false");
    await advance(249);
    expect(hides()).toEqual([]);
    await advance(1);
    expect(hides()).toEqual([{ cmd: "plugin:window|hide", args: { label: LABEL } }]);
    expect(announced("hud:got")).toEqual([
      { label: LABEL, kind: "transcribing" },
      { label: LABEL, kind: "done" },
    ]);
  });

  it("never hides when a new take starts before the timers run out", async () => {
    await send({ kind: "error", message: "Microphone unavailable" });
    expect(pill()).toHaveTextContent("Microphone unavailable");
    await advance(1000);
    await send({ kind: "recording" });
    await advance(5000);
    expect(pill()).toHaveAttribute("data-shown", "true");
    expect(pill()).toHaveTextContent("Listening…");
    expect(hides()).toEqual([]);
  });

  it("shows a dot for hidden, fading at once and hiding the window at 180 ms", async () => {
    await send({ kind: "hidden" });
    expect(pill()).toHaveTextContent("·");
    await advance(0);
    expect(pill()).toHaveAttribute("data-shown", "false");
    await advance(179);
    expect(hides()).toEqual([]);
    await advance(1);
    expect(hides()).toHaveLength(1);
  });

  it("says the text was copied when the preview is empty, and draws nothing for an unknown kind", async () => {
    await send({ kind: "done", preview: "" });
    expect(pill()).toHaveTextContent("Copied to clipboard");
    await send({ kind: "surprise" });
    expect(pill()).toHaveTextContent("");
    await advance(5000);
    expect(hides()).toEqual([]);
    expect(announced("hud:got").at(-1)).toEqual({ label: LABEL, kind: "surprise" });
  });
});
