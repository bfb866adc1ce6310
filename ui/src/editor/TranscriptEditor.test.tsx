import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { showToast } from "../components/Toaster";
import type { Segment, Speaker } from "../lib/core";
import { requestExport } from "../lib/pageEvents";
import { EditorWithState } from "../test/EditorWithState";
import { callsOf, onCommand } from "../test/mockHost";

vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));

const SEGMENTS: Segment[] = [
  { startMs: 1000, endMs: 2000, text: "Hello there", speakerId: 1 },
  { startMs: 3000, endMs: 4000, text: "<img src=x onerror=alert(1)></textarea>", speakerId: null },
  { startMs: 5000, endMs: 6000, text: "hello again", speakerId: null },
];
const SPEAKERS: Speaker[] = [{ id: 1, name: "Speaker 1", color: "#ff0000" }];

function Harness({ sourceType = "file", fileName = "Team call.m4a" }: { sourceType?: string; fileName?: string }) {
  return (
    <EditorWithState
      transcriptId="job_1"
      fileName={fileName}
      filePath="/media/Team call.m4a"
      segments={SEGMENTS}
      speakers={SPEAKERS}
      sourceType={sourceType}
    />
  );
}

const rows = () => screen.getAllByTestId("segment");
const row = (idx: number) => within(rows()[idx]!);

beforeEach(() => {
  vi.mocked(showToast).mockClear();
  // jsdom has no media playback; the players only need the calls to exist.
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
});

describe("TranscriptEditor", () => {
  it("shows markup in a transcript as text and runs nothing", () => {
    render(<Harness />);
    expect(row(1).getByTestId("segment-text")).toHaveTextContent("<img src=x onerror=alert(1)></textarea>");
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByTestId("transcript-stats")).toHaveTextContent("7 words · 00:06");
  });

  it("saves a trimmed text edit at once and drops one that only changes white space", async () => {
    render(<Harness />);
    fireEvent.doubleClick(row(0).getByTestId("segment-text"));
    fireEvent.change(row(0).getByTestId("segment-editor"), { target: { value: "  Hello there \n" } });
    fireEvent.blur(row(0).getByTestId("segment-editor"));
    expect(callsOf("update_segment_text")).toEqual([]);

    fireEvent.doubleClick(row(0).getByTestId("segment-text"));
    fireEvent.change(row(0).getByTestId("segment-editor"), { target: { value: " Hi all " } });
    fireEvent.keyDown(row(0).getByTestId("segment-editor"), { key: "Enter", ctrlKey: true });
    expect(row(0).getByTestId("segment-text")).toHaveTextContent("Hi all");
    await waitFor(() =>
      expect(callsOf("update_segment_text").map((call) => call.args)).toEqual([{ transcriptId: "job_1", idx: 0, text: "Hi all" }]),
    );
  });

  it("puts a refused timing edit back and shows the library's text", async () => {
    onCommand("update_segment_timing", () => {
      throw "segment would overlap the previous segment";
    });
    render(<Harness />);
    fireEvent.click(row(1).getByTestId("segment-times"));
    fireEvent.change(row(1).getByTestId("timing-start"), { target: { value: "00:00:01.500" } });
    fireEvent.keyDown(row(1).getByTestId("timing-start"), { key: "Enter" });
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "segment would overlap the previous segment"));
    expect(row(1).getByTestId("segment-times")).toHaveTextContent("00:00:03.000 → 00:00:04.000");
  });

  it("keeps the row in timing editing with the reason when the times are unreadable or reversed", () => {
    render(<Harness />);
    fireEvent.click(row(0).getByTestId("segment-times"));
    fireEvent.change(row(0).getByTestId("timing-end"), { target: { value: "00:00:00.500" } });
    fireEvent.click(row(0).getByLabelText("Save timestamps"));
    expect(row(0).getByRole("alert")).toHaveTextContent("End must be after start");
    fireEvent.change(row(0).getByTestId("timing-end"), { target: { value: "1:2:3" } });
    fireEvent.click(row(0).getByLabelText("Save timestamps"));
    expect(row(0).getByRole("alert")).toHaveTextContent("Use HH:MM:SS.mmm");
    expect(callsOf("update_segment_timing")).toEqual([]);
  });

  it("shifts every time, refuses an unreadable offset and rolls back a refused shift", async () => {
    render(<Harness />);
    fireEvent.click(screen.getByLabelText("Timestamp tools"));
    fireEvent.change(screen.getByTestId("shift-offset"), { target: { value: "1:5" } });
    fireEvent.click(screen.getByText("Apply"));
    expect(showToast).toHaveBeenCalledWith("error", "Enter a valid offset like 00:00:02.500 or 2.5");

    fireEvent.change(screen.getByTestId("shift-offset"), { target: { value: "+2.5" } });
    fireEvent.click(screen.getByText("Apply"));
    await waitFor(() => expect(screen.queryByTestId("timestamp-tools")).toBeNull());
    expect(row(0).getByTestId("segment-times")).toHaveTextContent("00:00:03.500 → 00:00:04.500");
    expect(callsOf("shift_transcript_timestamps").map((call) => call.args)).toEqual([{ transcriptId: "job_1", offsetMs: 2500 }]);

    onCommand("shift_transcript_timestamps", () => {
      throw "shift would move timestamps before 00:00";
    });
    fireEvent.click(screen.getByLabelText("Timestamp tools"));
    fireEvent.click(screen.getByText("Start at 00:00"));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "shift would move timestamps before 00:00"));
    expect(row(0).getByTestId("segment-times")).toHaveTextContent("00:00:03.500");
    expect(screen.getByTestId("timestamp-tools")).toBeInTheDocument();
  });

  it("searches with Ctrl+F, steps with Ctrl+G and Shift, wrapping, and closes with Escape", async () => {
    render(<Harness />);
    fireEvent.keyDown(document, { key: "f", ctrlKey: true });
    const field = await screen.findByTestId("search-field");
    fireEvent.change(field, { target: { value: "hello" } });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("1/2");
    expect(rows()[0]).toHaveAttribute("data-active-match");
    expect(row(2).getByText("hello", { selector: "mark" })).toBeInTheDocument();

    fireEvent.keyDown(document, { key: "g", ctrlKey: true });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("2/2");
    fireEvent.keyDown(document, { key: "g", ctrlKey: true });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("1/2");
    fireEvent.keyDown(document, { key: "G", ctrlKey: true, shiftKey: true });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("2/2");

    fireEvent.change(field, { target: { value: "   " } });
    expect(screen.getByTestId("search-counter")).toHaveTextContent("0");
    const unmatched = new KeyboardEvent("keydown", { key: "g", ctrlKey: true, cancelable: true });
    document.dispatchEvent(unmatched);
    expect(unmatched.defaultPrevented).toBe(false);

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByTestId("search-field")).toBeNull();
  });

  it("copies the whole transcript through the host, also from the menu's synthetic key", async () => {
    render(<Harness />);
    fireEvent.keyDown(document, { key: "c", metaKey: true, shiftKey: true });
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("success", "Copied 9 words"));
    expect(callsOf("plugin:clipboard-manager|write_text").map((call) => call.args)).toEqual([
      { text: "Speaker 1: Hello there\n\n<img src=x onerror=alert(1)></textarea>\n\nhello again" },
    ]);
  });

  it("shows no success when the clipboard write fails", async () => {
    onCommand("plugin:clipboard-manager|write_text", () => {
      throw "no display";
    });
    render(<Harness />);
    fireEvent.click(screen.getByText("Copy all"));
    await waitFor(() => expect(callsOf("plugin:clipboard-manager|write_text")).toHaveLength(1));
    expect(showToast).not.toHaveBeenCalled();
  });

  it("adds, renames, assigns and deletes speakers", async () => {
    onCommand("create_speaker", (args) => ({ id: 7, name: args.name, color: "#00ff00" }));
    render(<Harness />);
    fireEvent.click(screen.getByText("Add"));
    const name = await screen.findByLabelText("Speaker name");
    expect(callsOf("create_speaker").map((call) => call.args)).toEqual([{ transcriptId: "job_1", name: "Speaker 2" }]);
    fireEvent.change(name, { target: { value: "  Ann " } });
    fireEvent.keyDown(name, { key: "Enter" });
    await screen.findByRole("button", { name: "Ann" });
    expect(callsOf("rename_speaker").map((call) => call.args)).toEqual([{ transcriptId: "job_1", speakerId: 7, name: "Ann" }]);

    fireEvent.click(screen.getByRole("button", { name: "Ann" }));
    expect(screen.getByTestId("assign-hint")).toHaveTextContent("Ann");
    fireEvent.click(row(2).getByTestId("segment-text"));
    expect(row(2).getByTestId("speaker-picker")).toHaveTextContent("Ann");
    expect(callsOf("assign_segment_speaker").map((call) => call.args)).toEqual([{ transcriptId: "job_1", idx: 2, speakerId: 7 }]);

    const chips = screen.getAllByTestId("speaker-chip");
    fireEvent.click(within(chips[1]!).getByLabelText("Delete"));
    await waitFor(() => expect(screen.queryByTestId("assign-hint")).toBeNull());
    expect(row(2).getByTestId("speaker-picker")).not.toHaveTextContent("Ann");
  });

  describe("a speaker change answered late keeps what changed meanwhile", () => {
    /** Answers `command` only when the test says so. */
    function hold(command: string) {
      let answer!: () => void;
      onCommand(command, (args) => new Promise((resolve) => (answer = () => resolve(command === "create_speaker" ? { id: 9, name: args.name, color: "#0000ff" } : null))));
      return () => act(async () => answer());
    }
    // A pill being renamed shows its name in a field.
    const chipNames = () =>
      screen.getAllByTestId("speaker-chip").map((chip) => chip.querySelector("input")?.value ?? chip.textContent);
    const editRow = (idx: number, text: string) => {
      fireEvent.doubleClick(row(idx).getByTestId("segment-text"));
      fireEvent.change(row(idx).getByTestId("segment-editor"), { target: { value: text } });
      fireEvent.blur(row(idx).getByTestId("segment-editor"));
    };
    const renameSpeaker1 = async () => {
      fireEvent.doubleClick(within(screen.getAllByTestId("speaker-chip")[0]!).getByRole("button", { name: "Speaker 1" }));
      const field = await screen.findByLabelText("Speaker name");
      fireEvent.change(field, { target: { value: "Ann" } });
      fireEvent.keyDown(field, { key: "Enter" });
    };

    it("a deletion keeps a text edit and an added speaker", async () => {
      onCommand("create_speaker", (args) => ({ id: 7, name: args.name, color: "#00ff00" }));
      const answer = hold("delete_speaker");
      render(<Harness />);
      fireEvent.click(within(screen.getByTestId("speaker-chip")).getByLabelText("Delete"));
      editRow(2, "hello once more");
      fireEvent.click(screen.getByText("Add"));
      await screen.findByLabelText("Speaker name");
      await answer();
      expect(row(2).getByTestId("segment-text")).toHaveTextContent("hello once more");
      expect(row(0).getByTestId("speaker-picker")).not.toHaveTextContent("Speaker 1");
      expect(chipNames()).toEqual(["Speaker 2"]);
    });

    it("a rename keeps an added speaker", async () => {
      onCommand("create_speaker", (args) => ({ id: 7, name: args.name, color: "#00ff00" }));
      const answer = hold("rename_speaker");
      render(<Harness />);
      await renameSpeaker1();
      fireEvent.click(screen.getByText("Add"));
      await screen.findByLabelText("Speaker name");
      await answer();
      expect(chipNames()).toEqual(["Ann", "Speaker 2"]);
    });

    it("an added speaker keeps a rename", async () => {
      const answer = hold("create_speaker");
      render(<Harness />);
      fireEvent.click(screen.getByText("Add"));
      await renameSpeaker1();
      await waitFor(() => expect(chipNames()).toEqual(["Ann"]));
      await answer();
      expect(chipNames()).toEqual(["Ann", "Speaker 2"]);
    });
  });

  it("sends one title rename at a time: Enter, then a blur before the answer, rename once", async () => {
    let answer!: () => void;
    onCommand("rename_transcript", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    render(<Harness sourceType="microphone" fileName="Voice note 1" />);
    fireEvent.click(screen.getByRole("button", { name: "Rename note" }));
    const field = screen.getByTestId("title-field");
    fireEvent.change(field, { target: { value: "Call with Ann" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await act(async () => answer());
    expect(callsOf("rename_transcript").map((call) => call.args)).toEqual([{ transcriptId: "job_1", fileName: "Call with Ann" }]);
  });

  it("deletes every segment with the row's start time", async () => {
    render(<Harness />);
    fireEvent.click(row(0).getByLabelText("Delete segment"));
    expect(rows()).toHaveLength(2);
    await waitFor(() =>
      expect(callsOf("delete_segment").map((call) => call.args)).toEqual([{ transcriptId: "job_1", startMs: 1000 }]),
    );
  });
});

describe("exporting from the editor", () => {
  it("opens the dialog for PDF with the reference date prefilled and exports with the chosen options", async () => {
    const modified = new Date(2026, 3, 30, 14, 35).getTime() / 1000;
    onCommand("get_file_meta", (args) => ({ path: args.path, name: "x", size_bytes: 1, modified_unix_sec: modified }));
    onCommand("plugin:dialog|save", () => "/home/u/Desktop/Team call.pdf");
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "PDF" }));
    await waitFor(() => expect(screen.getByTestId("reference-date-time")).toHaveValue("2026-04-30 14:35"));
    fireEvent.change(screen.getByTestId("export-description"), { target: { value: "Case 12" } });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Export" }));

    await waitFor(() => expect(showToast).toHaveBeenCalledWith("success", "Exported to Team call.pdf"));
    expect(callsOf("plugin:dialog|save")[0]!.args).toEqual({
      options: { defaultPath: "Team call.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] },
    });
    expect(callsOf("export_pdf")[0]!.args).toMatchObject({
      dest: "/home/u/Desktop/Team call.pdf",
      description: "Case 12",
      referenceDateTime: "2026-04-30 14:35",
      includeTimestamps: true,
      includeHeader: true,
      noteMode: false,
      locale: "en",
    });
  });

  it("closes the dialog with Escape, leaves the search as it was and forgets what was typed", async () => {
    render(<Harness />);
    fireEvent.keyDown(document, { key: "f", ctrlKey: true });
    fireEvent.change(await screen.findByTestId("search-field"), { target: { value: "hello" } });
    fireEvent.click(screen.getByRole("button", { name: "TXT" }));
    fireEvent.change(await screen.findByTestId("export-description"), { target: { value: "typed" } });
    fireEvent.keyDown(screen.getByTestId("export-description"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("export-modal")).toBeNull());
    expect(screen.getByTestId("search-field")).toHaveValue("hello");
    fireEvent.click(screen.getByRole("button", { name: "TXT" }));
    expect(await screen.findByTestId("export-description")).toHaveValue("");
    expect(callsOf("plugin:dialog|save")).toEqual([]);
  });

  it("sends subtitles from the menu without a dialog and reports a failure", async () => {
    onCommand("plugin:dialog|save", () => "/out/Team call.vtt");
    onCommand("export_vtt", () => {
      throw "create: Permission denied";
    });
    render(<Harness />);
    act(() => requestExport("vtt"));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "Export failed: create: Permission denied"));
    expect(callsOf("export_vtt")[0]!.args).toEqual({ transcriptId: "job_1", dest: "/out/Team call.vtt" });
    expect(screen.queryByTestId("export-modal")).toBeNull();
  });

  it("exports a voice note without the dialog, every option off, and ignores the menu's subtitles", async () => {
    onCommand("plugin:dialog|save", () => "/out/Call with J.txt");
    render(<Harness sourceType="microphone" fileName="Call with J. Smith" />);
    expect(screen.queryByRole("button", { name: "SRT" })).toBeNull();
    act(() => requestExport("srt"));
    fireEvent.click(screen.getByRole("button", { name: "TXT" }));
    await waitFor(() => expect(callsOf("export_txt")).toHaveLength(1));
    expect(callsOf("plugin:dialog|save")[0]!.args).toMatchObject({ options: { defaultPath: "Call with J.txt" } });
    expect(callsOf("export_txt")[0]!.args).toMatchObject({
      includeTimestamps: false,
      includeHeader: false,
      includeSha256: false,
      noteMode: true,
    });
    expect(callsOf("export_srt")).toEqual([]);
  });

  it("does nothing when the save dialog is cancelled", async () => {
    onCommand("plugin:dialog|save", () => null);
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "MURMZ" }));
    await waitFor(() => expect(callsOf("plugin:dialog|save")).toHaveLength(1));
    expect(callsOf("export_murmz")).toEqual([]);
    expect(showToast).not.toHaveBeenCalled();
  });
});
