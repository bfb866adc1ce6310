import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { showToast } from "./components/Toaster";
import type { TranscriptDetail } from "./lib/core";
import { MainWindowView } from "./main-window/MainWindowView";
import { hostEmit, onCommand } from "./test/mockHost";

// Each chunk named here fails to load once, the next time it is fetched.
const chunks = vi.hoisted(() => ({ failNext: new Set<string>() }));
function fetched(name: string) {
  if (chunks.failNext.delete(name)) throw new Error(`Failed to fetch dynamically imported module: ${name}`);
}
vi.mock("./editor/TranscriptEditor", async (original) => (fetched("editor"), original()));
vi.mock("./export/ExportModal", async (original) => (fetched("export"), original()));
vi.mock("./views/GettingStartedDialog", async (original) => (fetched("gettingStarted"), original()));
vi.mock("./views/HistoryView", async (original) => (fetched("history"), original()));
vi.mock("./components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));

const FAILED = "Couldn't open this view. Try again.";

const transcript: TranscriptDetail = {
  id: "job_1",
  fileName: "talk.wav",
  filePath: "/media/talk.wav",
  model: "small",
  language: "en",
  durationMs: 2000,
  wordCount: 2,
  createdAt: 1_800_000_000,
  sourceType: "file",
  sourceUrl: null,
  initialPrompt: null,
  segments: [{ startMs: 0, endMs: 1000, text: "Hello there.", speakerId: null }],
  speakers: [],
};

const models = (downloaded: boolean) => [{ model: "small", downloaded, sizeBytes: downloaded ? 1 : null, downloading: false }];

beforeEach(() => {
  vi.mocked(showToast).mockClear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  onCommand("list_models", () => models(true));
  onCommand("list_transcripts", () => [transcript]);
  onCommand("get_transcript", () => transcript);
});

async function openRecent() {
  fireEvent.click(await screen.findByRole("button", { name: /talk\.wav/ }));
}

// In this order: the editor's chunk must have loaded before the export dialog's is tried.
describe("a view whose code cannot be fetched", () => {
  it("the editor gives way to the start screen with a toast, and the next opening loads it", async () => {
    chunks.failNext.add("editor");
    render(<MainWindowView />);
    await openRecent();
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", FAILED));
    expect(await screen.findByTestId("dropzone")).toBeInTheDocument();
    await openRecent();
    expect(await screen.findByTestId("transcript-view")).toBeInTheDocument();
  });

  it("the export dialog closes with a toast, leaves Escape to the editor, and the next export opens it", async () => {
    chunks.failNext.add("export");
    render(<MainWindowView />);
    await openRecent();
    await screen.findByTestId("transcript-view");
    fireEvent.keyDown(document, { key: "f", ctrlKey: true });
    expect(await screen.findByTestId("search-field")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "SRT" }));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", FAILED));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByTestId("search-field")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "TXT" }));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("the first-run dialog closes with a toast and loads when it opens again", async () => {
    chunks.failNext.add("gettingStarted");
    onCommand("list_models", () => models(false));
    render(<MainWindowView />);
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", FAILED));
    // The next model list without a model opens it again.
    act(() => hostEmit("model:progress", { model: "small", downloaded: 0, total: 0, done: true }));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("a view of the rail gives way to the Workspace with a toast, and the next visit loads it", async () => {
    chunks.failNext.add("history");
    render(<MainWindowView />);
    await screen.findByTestId("dropzone");
    fireEvent.keyDown(document, { key: "3", ctrlKey: true });
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", FAILED));
    expect(await screen.findByTestId("dropzone")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "3", ctrlKey: true });
    expect(await screen.findByRole("heading", { name: "History" })).toBeInTheDocument();
  });
});
