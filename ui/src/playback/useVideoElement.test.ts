import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useVideoElement } from "./useVideoElement";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("a new file forgets where the old file's segment was to stop", () => {
  const video = { currentTime: 0, pause: vi.fn(), play: vi.fn(async () => undefined) };
  const inputs = { enabled: true, onPlay: () => {}, onError: () => {} };
  const { result, rerender } = renderHook(({ source }) => useVideoElement({ ...inputs, source }), {
    initialProps: { source: "/media/first.mp4" },
  });
  act(() => {
    result.current.attach(video as unknown as HTMLVideoElement);
    result.current.playSegment(0, 0, 1000);
    result.current.handlers.onPlay();
  });
  rerender({ source: "/media/second.mp4" });
  video.pause.mockClear();

  act(() => result.current.handlers.onPlay());
  video.currentTime = 5;
  act(() => vi.advanceTimersByTime(200));
  expect(video.pause).not.toHaveBeenCalled();
  expect(result.current.position.get()).toBe(5000);
});
