import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, onCommand } from "../test/mockHost";
import { CaptureBar, type CaptureBarProps } from "./CaptureBar";
import { isHttpUrl } from "./UrlBar";

vi.mock("../components/Toaster", () => ({ showToast: vi.fn(), Toaster: () => null }));
const { showToast } = await import("../components/Toaster");

beforeEach(() => vi.mocked(showToast).mockClear());

describe("link test", () => {
  it.each([
    ["  HTTPS://example.org/a.mp3  ", true],
    ["http://host/x", true],
    ["ftp://example.org/a.mp3", false],
    ["example.org/a.mp3", false],
    ["", false],
  ])("%j is a web link: %s", (text, expected) => {
    expect(isHttpUrl(text)).toBe(expected);
  });
});

// The bar with its import flag kept outside it, as the Workspace keeps it.
function Bar(props: Pick<CaptureBarProps, "onIngested" | "onRecorded">) {
  const [importing, setImporting] = useState(false);
  return <CaptureBar {...props} importing={importing} onImportingChange={setImporting} />;
}

describe("the capture bar", () => {
  function renderBar() {
    const onIngested = vi.fn();
    const onRecorded = vi.fn();
    render(<Bar onIngested={onIngested} onRecorded={onRecorded} />);
    return { onIngested, onRecorded, input: screen.getByRole("textbox", { name: "Paste a direct audio/video URL" }) };
  }

  it("fetches a trimmed link under an import id and hands the result over", async () => {
    const result = { localPath: "/d/ing_1.mp3", sourceType: "url", sourceUrl: "https://x/a.mp3", displayName: "a.mp3" };
    onCommand("ingest_url", () => result);
    const { onIngested, input } = renderBar();
    await userEvent.type(input, "  https://x/a.mp3 {Enter}");
    await waitFor(() => expect(onIngested).toHaveBeenCalledWith(result));
    const args = callsOf("ingest_url")[0]!.args;
    expect(args.url).toBe("https://x/a.mp3");
    expect(String(args.jobId)).toMatch(/^ing_[0-9a-z]+_[0-9a-z]{0,6}$/);
    expect(input).toHaveValue("");
  });

  it("refuses a link that is not http(s) without asking the core, and shows the core's failure", async () => {
    onCommand("ingest_url", () => {
      throw "HTTP 404 Not Found";
    });
    const { input, onIngested } = renderBar();
    await userEvent.type(input, "ftp://x/a.mp3{Enter}");
    expect(showToast).toHaveBeenCalledWith("error", "Enter a valid URL (must start with http:// or https://)");
    expect(callsOf("ingest_url")).toHaveLength(0);
    await userEvent.clear(input);
    await userEvent.type(input, "https://x/gone.mp3");
    await userEvent.click(screen.getByRole("button", { name: "Fetch" }));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith("error", "Couldn't fetch URL: HTTP 404 Not Found"));
    expect(input).toHaveValue("https://x/gone.mp3");
    expect(onIngested).not.toHaveBeenCalled();
  });

  it("a system-audio stop with no sound shows the permission text and the bar comes back", async () => {
    onCommand("stop_system_audio_recording", () => {
      throw "No system audio was captured. Start the recording before playback begins and make sure system audio recording permission is allowed.";
    });
    const { onRecorded } = renderBar();
    await userEvent.click(screen.getByRole("button", { name: "Record system audio" }));
    expect(await screen.findByText("Recording system audio…")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Stop & transcribe" }));
    await waitFor(() =>
      expect(showToast).toHaveBeenCalledWith(
        "error",
        "Couldn't finish system audio capture: System audio recording permission denied.",
      ),
    );
    expect(await screen.findByTestId("capture-bar")).toBeInTheDocument();
    expect(onRecorded).not.toHaveBeenCalled();
  });

  it("a finished system-audio capture goes on as a system source", async () => {
    onCommand("stop_system_audio_recording", () => "/r/system-audio-1.wav");
    const { onRecorded } = renderBar();
    await userEvent.click(screen.getByRole("button", { name: "Record system audio" }));
    await userEvent.click(await screen.findByRole("button", { name: "Stop & transcribe" }));
    await waitFor(() => expect(onRecorded).toHaveBeenCalledWith("/r/system-audio-1.wav", "system"));
  });

  it("a missing microphone reads as such, not as the web view's constraint error", async () => {
    const getUserMedia = vi.fn(async () => {
      throw Object.assign(new Error("Invalid constraint"), { name: "OverconstrainedError" });
    });
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
    renderBar();
    await userEvent.click(screen.getByRole("button", { name: "Record and Transcribe" }));
    await waitFor(() =>
      expect(showToast).toHaveBeenCalledWith(
        "error",
        "Couldn't start recording: No microphone was found. Connect one and try again.",
      ),
    );
    Reflect.deleteProperty(navigator, "mediaDevices");
  });
});
