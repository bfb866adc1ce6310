import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n, t } from "../i18n";
import type { TranscriptSummary } from "../lib/core";
import { HISTORY_EVENT } from "../lib/pageEvents";
import { callsOf, onCommand } from "../test/mockHost";
import { HistoryView } from "../views/HistoryView";
import { NotesView } from "../views/NotesView";
import { formatListAge, formatListDuration } from "./listFormat";
import { entriesToShow, filterEntries, SEARCH_DEBOUNCE_MS, type ContentSearch } from "./useContentSearch";

vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));
const { showToast } = await import("../components/Toaster");

const NOW_MS = 1_800_000_000_000;
const NOW_S = NOW_MS / 1000;

function entry(id: string, fileName: string, sourceType: TranscriptSummary["sourceType"] = "file"): TranscriptSummary {
  return {
    id, fileName, filePath: `/media/${fileName}`, model: "small", language: "en", durationMs: 65_400,
    wordCount: 1, createdAt: Date.now() / 1000 - 150, sourceType, sourceUrl: null,
  };
}

const names = () => screen.queryAllByTestId("transcript-row").map((row) => within(row).getAllByRole("button")[0]!.textContent);

beforeEach(() => vi.mocked(showToast).mockClear());
afterEach(async () => {
  vi.useRealTimers();
  await i18n.changeLanguage("en");
});

describe("list texts", () => {
  it.each([
    [59, "just now"],
    [60, "1m ago"],
    [3_599, "59m ago"],
    [86_399, "23h ago"],
    [6 * 86_400 + 23 * 3_600, "6d ago"],
    [-30, "just now"],
  ])("an entry %i s old reads %s", (age, text) => {
    expect(formatListAge(NOW_S - age, t, "en", NOW_MS)).toBe(text);
  });

  it("gives the date from seven days on, in the interface language's short form", () => {
    const created = NOW_S - 7 * 86_400;
    expect(formatListAge(created, t, "de", NOW_MS)).toBe(
      new Date(created * 1000).toLocaleDateString("de", { dateStyle: "short" }),
    );
  });

  it.each([
    [499, "0s"],
    [500, "1s"],
    [59_500, "1m 0s"],
    [65_400, "1m 5s"],
    [3_725_000, "1h 2m"],
    [36_000_000, "10h 0m"],
  ])("%i ms lasts %s", (ms, text) => {
    expect(formatListDuration(ms)).toBe(text);
  });

  it.each([
    ["en", 1, "1 word"],
    ["en", 0, "0 words"],
    ["pl", 2, "2 słowa"],
    ["pl", 22, "22 słowa"],
    ["pl", 5, "5 słów"],
    ["pl", 12, "12 słów"],
  ])("in %s, %i takes its plural form", async (language, count, text) => {
    await i18n.changeLanguage(language);
    expect(t("list.words", { count })).toBe(text);
  });
});

describe("filterEntries", () => {
  const items = [entry("a", "Call_Ann.wav"), entry("b", "lecture.mp3"), entry("c", "call notes.m4a")];
  it.each<[string, string[] | null, string[]]>([
    ["", null, ["a", "b", "c"]],
    ["   ", ["b"], ["a", "b", "c"]],
    ["CALL", null, ["a", "c"]],
    ["call ", null, ["c"]],
    ["call", ["b"], ["a", "b", "c"]],
    ["zzz", ["c"], ["c"]],
  ])("text %j with content matches %j shows %j in list order", (text, matches, expected) => {
    expect(filterEntries(items, text, matches && new Set(matches)).map((item) => item.id)).toEqual(expected);
  });
});

describe("entriesToShow", () => {
  const items = [entry("a", "Call_Ann.wav"), entry("b", "lecture.mp3"), entry("c", "call notes.m4a")];
  const search = (matches: string[] | null, answeredText: string, pending: boolean): ContentSearch => ({
    matches: matches && new Set(matches),
    answeredText,
    pending,
  });
  it.each<[string, string, ContentSearch, string[]]>([
    ["a name match shows at once", "call", search(null, "", true), ["a", "c"]],
    ["nothing matched before any answer keeps every entry", "zzz", search(null, "", true), ["a", "b", "c"]],
    ["nothing matched keeps the earlier answer's entries", "lectz", search(["b"], "lec", true), ["b"]],
    ["a settled search that finds nothing shows nothing", "zzz", search([], "zzz", false), []],
    ["a failed search shows the names alone", "zzz", search(null, "", false), []],
  ])("%s", (_, text, state, expected) => {
    expect(entriesToShow(items, text, state).map((item) => item.id)).toEqual(expected);
  });
});

describe("HistoryView and NotesView", () => {
  it("puts only the rows on screen into the page, each naming the size of the whole list", async () => {
    const many = Array.from({ length: 2000 }, (_, index) => entry(`t${index}`, `recording-${index}.wav`));
    onCommand("list_transcripts", () => many);
    render(<HistoryView onOpen={() => undefined} />);
    await waitFor(() => expect(names()[0]).toBe("recording-0.wav"));
    const rows = screen.getAllByTestId("transcript-row");
    expect(rows.length).toBeLessThan(100);
    expect(rows[0]).toHaveAttribute("aria-setsize", "2000");
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "recording-1999" } });
    expect(names()).toEqual(["recording-1999.wav"]);
  });

  const library = [
    entry("n1", "Standup idea", "microphone"),
    entry("f1", "Call_Ann.wav"),
    entry("u1", "talk.mp4", "url"),
    entry("f2", "lecture.mp3"),
  ];

  it("splits the library into history and voice notes, newest first as the core lists them", async () => {
    onCommand("list_transcripts", () => library);
    const { unmount } = render(<HistoryView onOpen={() => undefined} />);
    await waitFor(() => expect(names()).toEqual(["Call_Ann.wav", "talk.mp4", "lecture.mp3"]));
    const row = screen.getAllByTestId("transcript-row")[0]!;
    expect(row).toHaveTextContent("2m ago · 1m 5s · 1 word · Small");
    expect(within(row).queryByRole("button", { name: "Rename note" })).toBeNull();
    unmount();

    render(<NotesView onOpen={() => undefined} />);
    await waitFor(() => expect(names()).toEqual(["Standup idea"]));
    const note = screen.getByTestId("transcript-row");
    expect(note).not.toHaveTextContent("Small");
    expect(within(note).getByRole("button", { name: "Rename note" })).toBeInTheDocument();
  });

  it("shows the empty state without a search box, and the box as soon as an entry exists", async () => {
    let rows: TranscriptSummary[] = [entry("f1", "a.wav")];
    onCommand("list_transcripts", () => rows);
    render(<NotesView onOpen={() => undefined} />);
    await screen.findByText("No voice notes yet");
    expect(screen.queryByRole("searchbox")).toBeNull();
    rows = [entry("n1", "memo", "microphone")];
    act(() => window.dispatchEvent(new CustomEvent(HISTORY_EVENT)));
    await waitFor(() => expect(names()).toEqual(["memo"]));
    expect(screen.getByRole("searchbox")).toHaveAttribute("placeholder", "Search notes and content");
  });

  it("matches file names at once and content 180 ms after the last key, trimmed, never for a shorter text", async () => {
    onCommand("list_transcripts", () => library);
    onCommand("search_transcripts", () => ["f2"]);
    render(<HistoryView onOpen={() => undefined} />);
    await waitFor(() => expect(names()).toHaveLength(3));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const box = screen.getByRole("searchbox");
    fireEvent.change(box, { target: { value: "ca" } });
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 10));
    fireEvent.change(box, { target: { value: "call " } });
    // Nothing matches the name and no content answer has come: the earlier list stays meanwhile.
    expect(names()).toEqual(["Call_Ann.wav", "talk.mp4", "lecture.mp3"]);
    expect(screen.queryByText("No transcripts match your search.")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1));
    expect(callsOf("search_transcripts")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(callsOf("search_transcripts").map((call) => call.args)).toEqual([{ query: "call" }]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(names()).toEqual(["lecture.mp3"]);

    fireEvent.change(box, { target: { value: "CALL" } });
    // The earlier content matches stay until the new answer comes.
    expect(names()).toEqual(["Call_Ann.wav", "lecture.mp3"]);
    fireEvent.change(box, { target: { value: "" } });
    expect(names()).toEqual(["Call_Ann.wav", "talk.mp4", "lecture.mp3"]);
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS * 2));
    expect(callsOf("search_transcripts")).toHaveLength(1);
  });

  it("keeps the earlier content matches when a search fails", async () => {
    onCommand("list_transcripts", () => library);
    let fail = false;
    onCommand("search_transcripts", () => {
      if (fail) throw "database is locked";
      return ["u1"];
    });
    render(<HistoryView onOpen={() => undefined} />);
    await waitFor(() => expect(names()).toHaveLength(3));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zz" } });
    await waitFor(() => expect(names()).toEqual(["talk.mp4"]));
    fail = true;
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zzz" } });
    await waitFor(() => expect(callsOf("search_transcripts")).toHaveLength(2));
    expect(names()).toEqual(["talk.mp4"]);
  });

  it("opens a row and deletes at once, without opening it; a failed deletion leaves the list", async () => {
    let rows = library;
    onCommand("list_transcripts", () => rows);
    onCommand("delete_transcript", (args) => {
      if (args.id === "u1") throw "database is locked";
      rows = rows.filter((row) => row.id !== args.id);
      return null;
    });
    const onOpen = vi.fn();
    render(<HistoryView onOpen={onOpen} />);
    await waitFor(() => expect(names()).toHaveLength(3));
    fireEvent.click(screen.getByRole("button", { name: "talk.mp4" }));
    expect(onOpen).toHaveBeenCalledWith("u1");
    const rowOf = (name: string) => screen.getByRole("button", { name }).closest("li")!;
    fireEvent.click(within(rowOf("lecture.mp3")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(names()).toEqual(["Call_Ann.wav", "talk.mp4"]));
    fireEvent.click(within(rowOf("talk.mp4")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(callsOf("delete_transcript")).toHaveLength(2));
    expect(names()).toEqual(["Call_Ann.wav", "talk.mp4"]);
    expect(onOpen).toHaveBeenCalledTimes(1);
  });
});

describe("renaming a voice note", () => {
  async function startRename() {
    let rows = [entry("n1", "memo", "microphone")];
    onCommand("list_transcripts", () => rows);
    onCommand("rename_transcript", (args) => {
      if (args.fileName === "bad") throw "database is locked";
      rows = [{ ...rows[0]!, fileName: String(args.fileName) }];
      return null;
    });
    const onOpen = vi.fn();
    render(<NotesView onOpen={onOpen} />);
    fireEvent.click(await screen.findByRole("button", { name: "Rename note" }));
    const field = screen.getByPlaceholderText("Note title");
    expect(field).toHaveFocus();
    return { field, onOpen };
  }

  it.each([
    ["the same name", "memo", "Enter"],
    ["blanks only", "   ", "Enter"],
    ["Escape", "other", "Escape"],
  ])("sends nothing for %s", async (_, value, key) => {
    const { field } = await startRename();
    fireEvent.change(field, { target: { value } });
    fireEvent.keyDown(field, { key });
    await waitFor(() => expect(screen.queryByPlaceholderText("Note title")).toBeNull());
    expect(screen.getByRole("button", { name: "memo" })).toBeInTheDocument();
    expect(callsOf("rename_transcript")).toHaveLength(0);
  });

  it("commits the trimmed name once on Enter, keeps keys from the page and shows the new name", async () => {
    const pageKeys = vi.fn();
    document.addEventListener("keydown", pageKeys);
    const { field, onOpen } = await startRename();
    fireEvent.click(field);
    fireEvent.change(field, { target: { value: "  Groceries " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await screen.findByRole("button", { name: "Groceries" });
    expect(callsOf("rename_transcript").map((call) => call.args)).toEqual([{ transcriptId: "n1", fileName: "Groceries" }]);
    expect(pageKeys).not.toHaveBeenCalled();
    expect(onOpen).not.toHaveBeenCalled();
    document.removeEventListener("keydown", pageKeys);
  });

  it("stays in rename mode with the edited name and shows a toast when the core refuses", async () => {
    const { field } = await startRename();
    fireEvent.change(field, { target: { value: "bad" } });
    fireEvent.blur(field);
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "Couldn't rename note: database is locked"));
    expect(screen.getByPlaceholderText("Note title")).toHaveValue("bad");
  });
});

describe("a rename in progress", () => {
  const notes = Array.from({ length: 400 }, (_, index) => entry(`n${index}`, `memo ${index}`, "microphone"));
  const rowNamed = (name: string) => screen.queryAllByTestId("transcript-row").find((row) => row.textContent?.includes(name));

  async function typeDraft(view: ReturnType<typeof render>) {
    await waitFor(() => expect(names()[0]).toBe("memo 0"));
    fireEvent.click(within(rowNamed("memo 0")!).getByRole("button", { name: "Rename note" }));
    fireEvent.change(screen.getByPlaceholderText("Note title"), { target: { value: "Groceries" } });
    return view;
  }

  it("stays in the page with its draft while the list scrolls far away, and saves from there", async () => {
    onCommand("list_transcripts", () => notes);
    await typeDraft(render(<NotesView onOpen={() => undefined} />));
    act(() => {
      const scroller = screen.getAllByRole("list")[0]!.parentElement!;
      scroller.scrollTop = 15_000;
      scroller.dispatchEvent(new Event("scroll"));
    });
    await waitFor(() => expect(rowNamed("memo 1")).toBeUndefined());
    const field = screen.getByPlaceholderText("Note title");
    expect(field).toHaveValue("Groceries");
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(callsOf("rename_transcript").map((call) => call.args)).toEqual([{ transcriptId: "n0", fileName: "Groceries" }]));
  });

  it("keeps its draft while the list reloads after another change of the library", async () => {
    let answer: (rows: TranscriptSummary[]) => void = () => {};
    onCommand("list_transcripts", () => (callsOf("list_transcripts").length === 1 ? notes : new Promise((resolve) => (answer = resolve))));
    await typeDraft(render(<NotesView onOpen={() => undefined} />));
    act(() => window.dispatchEvent(new CustomEvent(HISTORY_EVENT)));
    await waitFor(() => expect(callsOf("list_transcripts")).toHaveLength(2));
    expect(screen.getByPlaceholderText("Note title")).toHaveValue("Groceries");
    await act(async () => answer(notes.filter((note) => note.id !== "n5")));
    expect(screen.getByPlaceholderText("Note title")).toHaveValue("Groceries");
  });

  it("is saved when the view goes away before the field is left", async () => {
    onCommand("list_transcripts", () => notes);
    const view = await typeDraft(render(<NotesView onOpen={() => undefined} />));
    view.unmount();
    await waitFor(() => expect(callsOf("rename_transcript").map((call) => call.args)).toEqual([{ transcriptId: "n0", fileName: "Groceries" }]));
  });
});
