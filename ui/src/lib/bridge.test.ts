import { describe, expect, it, vi } from "vitest";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { convertFileSrc, emit, invoke, listen } from "./bridge";

describe("invoke", () => {
  it("posts the command as JSON text and resolves with the value", async () => {
    onCommand("get_transcript", (args) => ({ id: args.id, segments: [] }));
    await expect(invoke("get_transcript", { id: "job_1" })).resolves.toEqual({ id: "job_1", segments: [] });
    const posted = vi.mocked(window.webkit!.messageHandlers!.murmelo!.postMessage).mock.calls[0]![0];
    expect(JSON.parse(posted)).toEqual({ cmd: "get_transcript", args: { id: "job_1" } });
  });

  it("rejects with the bare error text", async () => {
    onCommand("get_transcript", () => {
      throw "Query returned no rows";
    });
    await expect(invoke("get_transcript", { id: "x" })).rejects.toBe("Query returned no rows");
  });

  it("rejects a reply that is not the protocol's JSON text", async () => {
    window.webkit!.messageHandlers!.murmelo!.postMessage = async () => "<html>";
    await expect(invoke("list_models")).rejects.toBe("malformed reply from the host");
  });

  it("rejects when the page runs outside the program", async () => {
    window.webkit = undefined;
    await expect(invoke("list_models")).rejects.toThrow("the desktop host is not available");
  });
});

describe("events", () => {
  it("hands each listener the parsed payload until it unlistens", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<{ jobId: string }>("transcription:progress", (e) => seen.push(e.payload));
    hostEmit("transcription:progress", { jobId: "job_1", percent: 5 });
    hostEmit("model:progress", { model: "tiny" });
    unlisten();
    hostEmit("transcription:progress", { jobId: "job_1", percent: 9 });
    expect(seen).toEqual([{ jobId: "job_1", percent: 5 }]);
  });

  it("keeps other listeners going when one throws or a payload is malformed", async () => {
    const seen: string[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await listen("menu", () => {
      throw new Error("broken listener");
    });
    await listen<string>("menu", (e) => seen.push(e.payload));
    window.__murmeloReceiveEvent!("menu", "{not json");
    hostEmit("menu", "view_notes");
    expect(seen).toEqual(["view_notes"]);
    errors.mockRestore();
  });

  it("emits through the host to every window, this one included", async () => {
    const seen: unknown[] = [];
    await listen("settings:changed", (e) => seen.push(e.payload));
    await emit("settings:changed", { launchAtLogin: true });
    await vi.waitFor(() => expect(seen).toEqual([{ launchAtLogin: true }]));
    expect(callsOf("plugin:event|emit")[0]!.args).toEqual({ event: "settings:changed", payload: { launchAtLogin: true } });
  });
});

describe("convertFileSrc", () => {
  it.each([
    ["/home/ada/a.wav", "http://127.0.0.1:4711/token/home/ada/a.wav"],
    ["/home/ada/My Talk #2?.mp3", "http://127.0.0.1:4711/token/home/ada/My%20Talk%20%232%3F.mp3"],
    ["/tmp/zażółć/ü%.m4a", "http://127.0.0.1:4711/token/tmp/za%C5%BC%C3%B3%C5%82%C4%87/%C3%BC%25.m4a"],
  ])("%s -> %s", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
  });
});
