import { afterEach, describe, expect, it, vi } from "vitest";
import { onCommand } from "../test/mockHost";
import { isAcceptedMediaFile, isMurmzBundle, isVideoFile, probeMediaFile } from "./media";

describe("media file names", () => {
  it.each([
    ["talk.MP3", true, false, false],
    ["bundle.Murmz", true, false, true],
    ["clip.avi", true, true, false],
    ["clip.webm", true, true, false],
    ["movie.mkv", false, false, false],
    ["README", false, false, false],
    ["/dir.with.dots/noext", false, false, false],
  ])("%s: accepted %s, video %s, bundle %s", (name, accepted, video, bundle) => {
    expect(isAcceptedMediaFile(name)).toBe(accepted);
    expect(isVideoFile(name)).toBe(video);
    expect(isMurmzBundle(name)).toBe(bundle);
  });
});

describe("probeMediaFile", () => {
  afterEach(() => vi.useRealTimers());

  /** Captures the detached media element the probe creates. */
  function captureMediaElement() {
    const created: HTMLMediaElement[] = [];
    const original = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation((tag: string) => {
      const element = original(tag);
      if (element instanceof HTMLMediaElement) {
        vi.spyOn(element, "load").mockImplementation(() => {});
        created.push(element);
      }
      return element;
    });
    return created;
  }

  const meta = { path: "/rec/a b.mp4", name: "a b.mp4", size_bytes: 2048, modified_unix_sec: null };

  it("reads the duration through the media server with a video element for mp4", async () => {
    onCommand("get_file_meta", () => meta);
    const created = captureMediaElement();
    const probe = probeMediaFile("/rec/a b.mp4");
    await vi.waitFor(() => expect(created).toHaveLength(1));
    const element = created[0]!;
    expect(element.tagName).toBe("VIDEO");
    expect(element.src).toBe("http://127.0.0.1:4711/token/rec/a%20b.mp4");
    Object.defineProperty(element, "duration", { value: 12.5 });
    element.dispatchEvent(new Event("loadedmetadata"));
    await expect(probe).resolves.toEqual({
      path: "/rec/a b.mp4",
      name: "a b.mp4",
      sizeBytes: 2048,
      modifiedUnixSec: null,
      durationSeconds: 12.5,
    });
    expect(element.hasAttribute("src")).toBe(false);
  });

  it("answers a null duration for an unplayable file, and probes avi as audio", async () => {
    onCommand("get_file_meta", () => ({ ...meta, path: "/x.avi", name: "x.avi" }));
    const created = captureMediaElement();
    const probe = probeMediaFile("/x.avi");
    await vi.waitFor(() => expect(created).toHaveLength(1));
    expect(created[0]!.tagName).toBe("AUDIO");
    created[0]!.dispatchEvent(new Event("error"));
    await expect(probe).resolves.toMatchObject({ durationSeconds: null });
  });

  it("gives up on the duration after 5 s", async () => {
    vi.useFakeTimers();
    onCommand("get_file_meta", () => meta);
    const created = captureMediaElement();
    const probe = probeMediaFile("/rec/a b.mp4");
    await vi.waitFor(() => expect(created).toHaveLength(1));
    await vi.advanceTimersByTimeAsync(5000);
    await expect(probe).resolves.toMatchObject({ durationSeconds: null, sizeBytes: 2048 });
  });

  it("passes a metadata failure on", async () => {
    onCommand("get_file_meta", () => {
      throw "No such file or directory (os error 2)";
    });
    await expect(probeMediaFile("/gone.wav")).rejects.toBe("No such file or directory (os error 2)");
  });
});
