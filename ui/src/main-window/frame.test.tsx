import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { commandNames } from "../test/mockHost";
import { NavigationRail } from "./NavigationRail";
import { TitleBar } from "./TitleBar";

beforeEach(() => i18n.changeLanguage("en"));

describe("title bar", () => {
  const bar = () => document.querySelector("[data-drag-region]")!;

  it.each([
    [{ button: 0, buttons: 1, detail: 1 }, ["plugin:window|start_dragging"]],
    [{ button: 0, buttons: 1, detail: 2 }, ["plugin:window|toggle_maximize"]],
    [{ button: 2, buttons: 2, detail: 1 }, []],
    [{ button: 0, buttons: 3, detail: 1 }, []],
  ])("a press %j asks the host for %j", (init, expected) => {
    render(<TitleBar />);
    fireEvent.mouseDown(bar(), init);
    expect(commandNames()).toEqual(expected);
  });

  it("leaves presses on its controls alone and shows the wordmark", () => {
    render(<TitleBar />);
    const button = bar().appendChild(document.createElement("button"));
    fireEvent.mouseDown(button, { button: 0, buttons: 1, detail: 1 });
    expect(commandNames()).toEqual([]);
    expect(screen.getByText("murmelo")).toBeInTheDocument();
  });
});

describe("navigation rail", () => {
  const props = () => ({
    onNavigate: vi.fn(),
    onNavigateToDropzone: vi.fn(),
    onNavigateToTranscript: vi.fn(),
  });

  it("shows the Transcript item, highlighted, only while a transcript is open", () => {
    const handlers = props();
    const { rerender } = render(<NavigationRail activeRail="transcript" {...handlers} />);
    const transcript = screen.getByRole("button", { name: "Transcript" });
    expect(transcript).toHaveAttribute("aria-current", "page");
    fireEvent.click(transcript);
    expect(handlers.onNavigateToTranscript).toHaveBeenCalled();

    rerender(<NavigationRail activeRail="notes" {...handlers} />);
    expect(screen.queryByRole("button", { name: "Transcript" })).toBeNull();
    expect(screen.getByRole("button", { name: "Notes (Ctrl+2)" })).toHaveAttribute("aria-current", "page");
  });

  it("sends each item where it leads", () => {
    const handlers = props();
    render(<NavigationRail activeRail="dropzone" {...handlers} />);
    fireEvent.click(screen.getByRole("button", { name: "Drop (Ctrl+1)" }));
    fireEvent.click(screen.getByRole("button", { name: "History (Ctrl+3)" }));
    fireEvent.click(screen.getByRole("button", { name: "Settings (Ctrl+,)" }));
    expect(handlers.onNavigateToDropzone).toHaveBeenCalledTimes(1);
    expect(handlers.onNavigate.mock.calls).toEqual([["history"], ["settings"]]);
  });

  it("shows the Command sign on a Mac", () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    render(<NavigationRail activeRail="dropzone" {...props()} />);
    expect(screen.getByRole("button", { name: "History (⌘3)" })).toBeInTheDocument();
    vi.restoreAllMocks();
  });
});
