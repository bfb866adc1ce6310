import { describe, expect, it } from "vitest";
import { formatBytes, formatDuration } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [9.5 * 1024 * 1024, "9.5 MB"],
    [10 * 1024 * 1024, "10 MB"],
    [1024 ** 3, "1.00 GB"],
    [3 * 1024 ** 3, "3.00 GB"],
  ])("%d bytes -> %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [null, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
    [42, "42 sec"],
    [59.6, "1 min 0 sec"],
    [187, "3 min 7 sec"],
    [3600, "1 h 0 min"],
    [3900, "1 h 5 min"],
  ])("%s seconds -> %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
