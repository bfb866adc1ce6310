import { describe, expect, it } from "vitest";
import { callsOf } from "../test/mockHost";
import {
  EXPORT_DEFAULTS,
  exportBaseName,
  exportTranscript,
  formatReferenceDateTime,
  lastPathComponent,
} from "./exportTranscript";

describe("exportTranscript", () => {
  it.each(["srt", "vtt", "murmz"] as const)("%s sends only the transcript and the destination", async (format) => {
    await exportTranscript(format, "j", "/out/a", { includeHeader: true, description: "x" });
    expect(callsOf(`export_${format}`).map((call) => call.args)).toEqual([{ transcriptId: "j", dest: "/out/a" }]);
  });

  it.each([
    ["txt", "export_txt"],
    ["md", "export_md"],
    ["pdf", "export_pdf"],
  ] as const)("%s sends every option, missing ones at their defaults", async (format, command) => {
    await exportTranscript(format, "j", "/out/a", { includeTimestamps: false, locale: "de" });
    expect(callsOf(command).map((call) => call.args)).toEqual([
      {
        transcriptId: "j",
        dest: "/out/a",
        includeTimestamps: false,
        includeHeader: true,
        description: "",
        noteMode: false,
        referenceDateTime: "",
        includeSha256: false,
        locale: "de",
      },
    ]);
  });

  it("rejects with the core's text", async () => {
    const { onCommand } = await import("../test/mockHost");
    onCommand("export_txt", () => {
      throw "create: Permission denied";
    });
    await expect(exportTranscript("txt", "j", "/x", {})).rejects.toBe("create: Permission denied");
  });
});

describe("export options and names", () => {
  it("starts each format from its own row", () => {
    expect(EXPORT_DEFAULTS.pdf).toMatchObject({ includeTimestamps: true, includeHeader: true, includeSha256: false });
    expect(EXPORT_DEFAULTS.vtt).toMatchObject({ includeTimestamps: true, includeHeader: false });
    expect(EXPORT_DEFAULTS.murmz).toMatchObject({ includeTimestamps: false, includeHeader: false });
  });

  it.each([
    ["Team call.m4a", "Team call"],
    ["archive.tar.gz", "archive.tar"],
    ["Meeting", "Meeting"],
    ["Call with J. Smith", "Call with J"],
  ])("the base name of %j is %j", (name, base) => expect(exportBaseName(name)).toBe(base));

  it.each([
    ["/home/u/Desktop/Team call.pdf", "Team call.pdf"],
    ["C:\\Users\\u\\a.txt", "a.txt"],
  ])("the toast names %j as %j", (path, file) => expect(lastPathComponent(path)).toBe(file));

  it("writes the reference date in local time, empty without one", () => {
    const local = new Date(2026, 3, 30, 14, 35).getTime() / 1000;
    expect(formatReferenceDateTime(local)).toBe("2026-04-30 14:35");
    expect(formatReferenceDateTime(0)).toBe("");
    expect(formatReferenceDateTime(null)).toBe("");
  });
});
