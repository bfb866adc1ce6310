import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Segment } from "../lib/core";
import { callsOf } from "../test/mockHost";
import { EditorWithState } from "../test/EditorWithState";

vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));

const LENGTH = 2000;
// Two far-apart segments hold the word searched for.
const HITS = [10, 1500];
const LONG: Segment[] = Array.from({ length: LENGTH }, (_, idx) => ({
  startMs: idx * 1000,
  endMs: idx * 1000 + 900,
  text: HITS.includes(idx) ? `Line ${idx} with the needle.` : `Line ${idx} of the meeting.`,
  speakerId: null,
}));

function Harness() {
  return <EditorWithState transcriptId="job_long" fileName="meeting.wav" filePath="/media/meeting.wav" segments={LONG} speakers={[]} />;
}

const rowAt = (idx: number) => document.querySelector<HTMLElement>(`[data-testid="segment"][data-idx="${idx}"]`);
const scrollListTo = (top: number) =>
  act(() => {
    const list = screen.getByTestId("segment-list");
    list.scrollTop = top;
    list.dispatchEvent(new Event("scroll"));
  });

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
});

describe("a long transcript", () => {
  it("puts only the rows on screen into the page, with the whole transcript's counts", () => {
    render(<Harness />);
    const shown = screen.getAllByTestId("segment");
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.length).toBeLessThan(100);
    expect(rowAt(0)).not.toBeNull();
    expect(rowAt(LENGTH - 1)).toBeNull();
    expect(screen.getByTestId("transcript-stats")).toHaveTextContent(`${LENGTH * 5} words · 33:20`);
  });

  it("brings a hit far down the list into the page with Ctrl+G, and back with Ctrl+Shift+G", async () => {
    render(<Harness />);
    fireEvent.keyDown(document, { key: "f", ctrlKey: true });
    fireEvent.change(await screen.findByTestId("search-field"), { target: { value: "NEEDLE" } });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("1/2");
    expect(rowAt(10)).toHaveAttribute("data-active-match");
    expect(within(rowAt(10)!).getByText("needle", { selector: "mark" })).toBeInTheDocument();

    fireEvent.keyDown(document, { key: "g", ctrlKey: true });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("2/2");
    await waitFor(() => expect(rowAt(1500)).toHaveAttribute("data-active-match"));
    expect(within(rowAt(1500)!).getByText("needle", { selector: "mark" })).toBeInTheDocument();
    expect(rowAt(10)).toBeNull();

    fireEvent.keyDown(document, { key: "G", ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(rowAt(10)).toHaveAttribute("data-active-match"));
  });

  it("keeps a row being edited in the page while the list scrolls away, and saves it there", async () => {
    render(<Harness />);
    fireEvent.doubleClick(within(rowAt(3)!).getByTestId("segment-text"));
    fireEvent.change(screen.getByTestId("segment-editor"), { target: { value: "Line 3, corrected." } });
    scrollListTo(60_000);
    await waitFor(() => expect(rowAt(0)).toBeNull());
    expect(rowAt(3)).not.toBeNull();
    const field = screen.getByTestId("segment-editor");
    expect(field).toHaveValue("Line 3, corrected.");
    fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(callsOf("update_segment_text").map((call) => call.args)).toEqual([
      { transcriptId: "job_long", idx: 3, text: "Line 3, corrected." },
    ]);
    // Done editing, the row leaves the page with the others.
    await waitFor(() => expect(rowAt(3)).toBeNull());
    expect(screen.getByTestId("transcript-stats")).toHaveTextContent(`${LENGTH * 5 - 2} words`);
  });
});
