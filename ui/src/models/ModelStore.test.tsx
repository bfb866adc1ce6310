import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ModelStatus } from "../lib/core";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { useModelStore } from "./ModelStore";

const row = (model: ModelStatus["model"], downloaded = false): ModelStatus => ({
  model,
  downloaded,
  sizeBytes: downloaded ? 100 : null,
  downloading: false,
});

describe("ModelStore", () => {
  it("stays loading while the listing fails, then lists", async () => {
    let fail = true;
    onCommand("list_models", () => {
      if (fail) throw "Permission denied (os error 13)";
      return [row("tiny", true)];
    });
    const { result } = renderHook(() => useModelStore());
    await waitFor(() => expect(callsOf("list_models")).toHaveLength(1));
    expect(result.current.loading).toBe(true);
    fail = false;
    await act(() => result.current.refresh());
    expect(result.current.loading).toBe(false);
    expect(result.current.models).toEqual([row("tiny", true)]);
  });

  it("keeps the newest listing when an older answer arrives late", async () => {
    const answers: ((rows: ModelStatus[]) => void)[] = [];
    onCommand("list_models", () => new Promise<ModelStatus[]>((resolve) => answers.push(resolve)));
    const { result } = renderHook(() => useModelStore());
    await waitFor(() => expect(answers).toHaveLength(1));
    let newer: Promise<void> = Promise.resolve();
    act(() => {
      newer = result.current.refresh();
    });
    await waitFor(() => expect(answers).toHaveLength(2));

    await act(async () => {
      answers[1]!([row("tiny", true)]);
      await newer;
    });
    expect(result.current.models).toEqual([row("tiny", true)]);
    await act(async () => answers[0]!([row("tiny")]));
    await act(async () => {});
    expect(result.current.models).toEqual([row("tiny", true)]);
    expect(result.current.loading).toBe(false);
  });

  it("follows progress events and keeps the figures across a listing", async () => {
    onCommand("list_models", () => [row("tiny"), row("small")]);
    const { result } = renderHook(() => useModelStore());
    await waitFor(() => expect(result.current.loading).toBe(false));

    act(() => hostEmit("model:progress", { model: "small", downloaded: 10, total: 100, done: false }));
    expect(result.current.models[1]).toMatchObject({ downloading: true, progress: { downloaded: 10, total: 100 } });
    expect(result.current.models[0]!.progress).toBeUndefined();

    // A model not listed yet changes no row, but a later listing shows its progress.
    act(() => hostEmit("model:progress", { model: "large", downloaded: 5, total: 50, done: false }));
    onCommand("list_models", () => [row("tiny"), row("small"), row("large")]);
    await act(() => result.current.refresh());
    expect(result.current.models[2]).toMatchObject({ progress: { downloaded: 5, total: 50 } });

    onCommand("list_models", () => [row("tiny"), row("small", true), row("large")]);
    await act(async () => hostEmit("model:progress", { model: "small", downloaded: 100, total: 100, done: true }));
    await waitFor(() => expect(result.current.models[1]).toEqual(row("small", true)));
  });

  it("marks a download at once and passes its failure on after listing again", async () => {
    onCommand("list_models", () => [row("tiny")]);
    let finishDownload: (reason: string) => void = () => {};
    onCommand("download_model", () => new Promise((_, reject) => (finishDownload = reject)));
    const { result } = renderHook(() => useModelStore());
    await waitFor(() => expect(result.current.loading).toBe(false));

    let outcome: Promise<void> = Promise.resolve();
    act(() => {
      outcome = result.current.download("tiny");
    });
    expect(result.current.models[0]!.downloading).toBe(true);
    const listingsBefore = callsOf("list_models").length;
    finishDownload("Cancelled");
    await act(() => expect(outcome).rejects.toBe("Cancelled"));
    expect(callsOf("list_models").length).toBe(listingsBefore + 1);
    expect(result.current.models[0]!.downloading).toBe(false);
  });

  it("ignores a failed cancel and lists again; a failed delete lists nothing", async () => {
    onCommand("list_models", () => [row("tiny", true)]);
    onCommand("cancel_model_download", () => {
      throw "Not downloading: tiny";
    });
    onCommand("delete_model", () => {
      throw "Permission denied (os error 13)";
    });
    const { result } = renderHook(() => useModelStore());
    await waitFor(() => expect(result.current.loading).toBe(false));
    await act(() => result.current.cancel("tiny"));
    expect(callsOf("list_models")).toHaveLength(2);
    await act(() => expect(result.current.remove("tiny")).rejects.toBe("Permission denied (os error 13)"));
    expect(callsOf("list_models")).toHaveLength(2);
  });
});
