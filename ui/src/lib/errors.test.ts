import { describe, expect, it } from "vitest";
import { errorMessage, errorText, isMicrophonePermissionError, isSystemAudioPermissionError } from "./errors";

const t = (key: string) => `<${key}>`;

describe("errorMessage", () => {
  it.each([
    [new Error("boom"), "boom"],
    ["plain", "plain"],
    [null, ""],
    [undefined, ""],
    [42, "42"],
  ])("%s -> %s", (value, text) => {
    expect(errorMessage(value)).toBe(text);
  });
});

describe("errorText", () => {
  it.each([
    ["Screen recording is off; also microphone access", "<errors.screenRecordingPermissionDenied>"],
    ["  System audio recording permission denied  ", "<errors.screenRecordingPermissionDenied>"],
    ["User declined", "<errors.screenRecordingPermissionDenied>"],
    ["Microphone permission denied", "<errors.microphonePermissionDenied>"],
    ["no MIC ACCESS here", "<errors.microphonePermissionDenied>"],
    ["Query returned no rows", "Query returned no rows"],
    ["   ", "<errors.unknown>"],
    ["", "<errors.unknown>"],
  ])("%j -> %s", (error, text) => {
    expect(errorText(t, error)).toBe(text);
  });

  it("uses the caller's fallback key for an empty failure", () => {
    expect(errorText(t, null, "history.loadFailed")).toBe("<history.loadFailed>");
  });

  it("recognises the web view's permission exceptions by name", () => {
    expect(isMicrophonePermissionError(new DOMException("x", "NotAllowedError"))).toBe(true);
    expect(isMicrophonePermissionError(new DOMException("x", "SecurityError"))).toBe(true);
    expect(isMicrophonePermissionError(new DOMException("x", "AbortError"))).toBe(false);
    expect(isSystemAudioPermissionError("network down")).toBe(false);
  });
});
