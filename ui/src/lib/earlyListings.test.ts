import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useTranscriptListStore } from "../library/TranscriptListStore";
import { useModelStore } from "../models/ModelStore";
import { callsOf, onCommand } from "../test/mockHost";
import { askEarlyListings, askListing, dropEarlyListings } from "./earlyListings";
import { pageKind } from "./pageKind";

afterEach(dropEarlyListings);

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("early listings", () => {
  it("asks each of the first screen's listings once, and hands each answer out once", async () => {
    let listed = 0;
    onCommand("list_transcripts", () => [{ id: `t${++listed}` }]);
    askEarlyListings();
    expect(callsOf("list_transcripts")).toHaveLength(1);
    expect(callsOf("list_models")).toHaveLength(1);

    await expect(askListing("list_transcripts")).resolves.toEqual([{ id: "t1" }]);
    // Claimed: the next listing asks the core again.
    await expect(askListing("list_transcripts")).resolves.toEqual([{ id: "t2" }]);
    expect(callsOf("list_transcripts")).toHaveLength(2);
  });

  it("asks the core once the first screen is set up, even for an unclaimed answer", async () => {
    askEarlyListings();
    dropEarlyListings();
    await askListing("list_models");
    expect(callsOf("list_models")).toHaveLength(2);
  });

  it("passes a failed early listing to its taker, and an untaken failure goes unreported", async () => {
    onCommand("list_models", () => {
      throw "models folder unreadable";
    });
    onCommand("list_transcripts", () => {
      throw "database is locked";
    });
    const unhandled: unknown[] = [];
    const note = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", note);
    try {
      askEarlyListings();
      await expect(askListing("list_models")).rejects.toBe("models folder unreadable");
      dropEarlyListings();
      await flush();
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", note);
    }
  });

  it("feeds the stores that list first, so the first screen lists each thing once", async () => {
    onCommand("list_transcripts", () => [{ id: "t1", filePath: "/a.wav", sourceType: "file" }]);
    onCommand("list_models", () => [{ model: "small", downloaded: true }]);
    askEarlyListings();
    const transcripts = renderHook(() => useTranscriptListStore());
    const models = renderHook(() => useModelStore());
    dropEarlyListings();
    await waitFor(() => expect(transcripts.result.current.loading).toBe(false));
    await waitFor(() => expect(models.result.current.loading).toBe(false));
    expect(transcripts.result.current.items).toEqual([{ id: "t1", filePath: "/a.wav", sourceType: "file" }]);
    expect(models.result.current.models).toEqual([{ model: "small", downloaded: true }]);
    expect(callsOf("list_transcripts")).toHaveLength(1);
    expect(callsOf("list_models")).toHaveLength(1);

    // A refresh after the set-up asks the core.
    await act(() => transcripts.result.current.refresh());
    expect(callsOf("list_transcripts")).toHaveLength(2);
  });
});

describe("page kind", () => {
  it.each([
    ["#hud", "hud"],
    ["", "main"],
    ["#HUD", "main"],
    ["#hud2", "main"],
    ["#/hud", "main"],
  ])("%j is the %s page", (hash, kind) => {
    expect(pageKind(hash)).toBe(kind);
  });
});
