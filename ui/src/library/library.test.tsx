import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HISTORY_EVENT, notifyHistoryChanged } from "../lib/pageEvents";
import { callsOf, onCommand } from "../test/mockHost";
import * as commands from "./transcriptCommands";
import { useTranscriptListStore } from "./TranscriptListStore";

const announced = vi.fn();
beforeEach(() => {
  announced.mockClear();
  window.addEventListener(HISTORY_EVENT, announced);
});
afterEach(() => window.removeEventListener(HISTORY_EVENT, announced));

describe("command wrappers", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>, boolean]>([
    ["get", () => commands.getTranscript("j"), "get_transcript", { id: "j" }, false],
    ["search", () => commands.searchTranscripts("call "), "search_transcripts", { query: "call " }, false],
    ["text", () => commands.updateSegmentText("j", 2, "Hi"), "update_segment_text", { transcriptId: "j", idx: 2, text: "Hi" }, true],
    ["timing", () => commands.updateSegmentTiming("j", 0, 10, 20), "update_segment_timing",
      { transcriptId: "j", idx: 0, startMs: 10, endMs: 20 }, true],
    ["shift", () => commands.shiftTranscriptTimestamps("j", -500), "shift_transcript_timestamps",
      { transcriptId: "j", offsetMs: -500 }, true],
    ["delete segment", () => commands.deleteSegment("j", 1500), "delete_segment", { transcriptId: "j", startMs: 1500 }, true],
    ["create speaker", () => commands.createSpeaker("j", "Ann"), "create_speaker", { transcriptId: "j", name: "Ann" }, false],
    ["delete speaker", () => commands.deleteSpeaker("j", 3), "delete_speaker", { transcriptId: "j", speakerId: 3 }, false],
    ["rename speaker", () => commands.renameSpeaker("j", 3, "Bo"), "rename_speaker",
      { transcriptId: "j", speakerId: 3, name: "Bo" }, false],
    ["rename", () => commands.renameTranscript("j", "Note"), "rename_transcript", { transcriptId: "j", fileName: "Note" }, true],
    ["assign", () => commands.assignSegmentSpeaker("j", 1, null), "assign_segment_speaker",
      { transcriptId: "j", idx: 1, speakerId: null }, false],
    ["import", () => commands.importMurmz("/b.murmz"), "import_murmz", { path: "/b.murmz" }, true],
    ["delete", () => commands.deleteTranscript("j"), "delete_transcript", { id: "j" }, true],
  ])("%s sends exactly its arguments and announces the change only when the lists show it", async (_, call, name, args, announces) => {
    await call();
    expect(callsOf(name).map((entry) => entry.args)).toEqual([args]);
    expect(announced).toHaveBeenCalledTimes(announces ? 1 : 0);
  });

  it("passes a rejection on unchanged and announces nothing", async () => {
    onCommand("rename_transcript", () => {
      throw "name cannot be empty";
    });
    await expect(commands.renameTranscript("j", " ")).rejects.toBe("name cannot be empty");
    onCommand("import_murmz", () => {
      throw "manifest.json is missing";
    });
    await expect(commands.importMurmz("/b.murmz")).rejects.toBe("manifest.json is missing");
    expect(announced).not.toHaveBeenCalled();
  });
});

describe("TranscriptListStore", () => {
  const entry = (id: string) => ({ id, fileName: `${id}.wav`, filePath: `/${id}.wav`, sourceType: "file" });

  it("lists at once and again on every announced change", async () => {
    let rows = [entry("a")];
    onCommand("list_transcripts", () => rows);
    const { result } = renderHook(() => useTranscriptListStore());
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.items).toEqual([entry("a")]));
    expect(result.current.loading).toBe(false);
    rows = [entry("b"), entry("a")];
    act(() => notifyHistoryChanged());
    await waitFor(() => expect(result.current.items.map((item) => item.id)).toEqual(["b", "a"]));
  });

  it("keeps its entries when a listing fails, and deletes through the announcing wrapper", async () => {
    let fail = false;
    onCommand("list_transcripts", () => {
      if (fail) throw "database is locked";
      return [entry("a")];
    });
    const { result } = renderHook(() => useTranscriptListStore());
    await waitFor(() => expect(result.current.items).toHaveLength(1));
    fail = true;
    await act(() => result.current.remove("a"));
    expect(callsOf("delete_transcript").map((call) => call.args)).toEqual([{ id: "a" }]);
    await waitFor(() => expect(callsOf("list_transcripts")).toHaveLength(2));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.items).toHaveLength(1);
  });
});
