import { describe, expect, it, vi } from "vitest";
import type { Segment } from "../lib/core";
import { applyOrRollBack, editedText, withoutSpeaker, withoutStart, withText } from "./edits";
import { buildWebVtt, cueText, patchCueTexts } from "./subtitles";
import { findMatches, highlightPieces, transcriptText, totalWords, wrapIndex, countWords } from "./text";
import { checkTiming, formatClock, formatTimestamp, parseSignedOffset, parseTimestampOffset, shiftSegments } from "./time";

const seg = (startMs: number, endMs: number, text: string, speakerId: number | null = null): Segment => ({
  startMs,
  endMs,
  text,
  speakerId,
});

describe("clock texts", () => {
  it.each([
    [0, "00:00"],
    [1499, "00:01"],
    [1500, "00:02"],
    [221_000, "03:41"],
    [3_600_000, "01:00:00"],
    [3_599_600, "01:00:00"],
  ])("formatClock(%d) is %s", (ms, text) => expect(formatClock(ms)).toBe(text));

  it.each([
    [0, "00:00:00.000"],
    [-5, "00:00:00.000"],
    [61_005, "00:01:01.005"],
    [90_000_000, "25:00:00.000"],
  ])("formatTimestamp(%d) is %s", (ms, text) => expect(formatTimestamp(ms)).toBe(text));
});

describe("typed times", () => {
  it.each<[string, number | null]>([
    ["2.5", 2500],
    ["2,25", 2250],
    [" 00:00:02.500 ", 2500],
    ["1:30", 90_000],
    ["1:02:03.4", 3_723_400],
    ["100:00:00", 360_000_000],
    ["90:00", null],
    ["1:5", null],
    ["1:60", null],
    ["1:2:3", null],
    ["12.3456", null],
    ["-2", null],
    ["", null],
    ["abc", null],
  ])("parseTimestampOffset(%j) is %s", (text, ms) => expect(parseTimestampOffset(text)).toBe(ms));

  it.each<[string, number | null]>([
    ["2.5", 2500],
    ["-00:00:02.500", -2500],
    ["+1:30", 90_000],
    ["--1", null],
    ["-", null],
  ])("a shift of %j is %s ms", (text, ms) => expect(parseSignedOffset(text)).toBe(ms));

  it.each([
    ["00:01:00", "00:00:59", "End must be after start"],
    ["00:00:01", "00:00:01", "End must be after start"],
    ["1:2:3", "00:00:05", "Use HH:MM:SS.mmm"],
    ["00:00:01", "", "Use HH:MM:SS.mmm"],
  ])("the row refuses %s → %s with %s", (start, end, error) => {
    expect(checkTiming(start, end)).toEqual({ ok: false, error });
  });

  it("the row accepts a start before its end", () => {
    expect(checkTiming("00:00:01.5", "2")).toEqual({ ok: true, startMs: 1500, endMs: 2000 });
  });

  it("shifts every time, below zero too, in a new array", () => {
    const segments = [seg(1000, 2000, "a"), seg(3000, 4000, "b")];
    const shifted = shiftSegments(segments, -1500);
    expect(shifted.map((s) => [s.startMs, s.endMs])).toEqual([[-500, 500], [1500, 2500]]);
    expect(segments[0]!.startMs).toBe(1000);
  });
});

describe("search", () => {
  const segments = [
    seg(0, 1, "Hello world"),
    seg(1, 2, "say hello"),
    seg(2, 3, "nothing"),
    seg(3, 4, "ΟΔΟΣ"),
    seg(4, 5, "ΤΟ ΣΠΙΤΙ ΤΗΣ"),
    seg(5, 6, "το σπίτι της"),
  ];

  it.each<[string, number[]]>([
    ["hello", [0, 1]],
    ["HELLO", [0, 1]],
    ["   ", []],
    ["", []],
    [" hello", [1]],
    ["xyz", []],
    // Sigma has two lower-case forms, final "ς" and "σ" elsewhere, and a capital one lower-cases to
    // either by its place: every form of it matches every other.
    ["σ", [3, 4, 5]],
    ["ΟΔΟΣ", [3]],
    ["Οδος", [3]],
    ["οδοσ", [3]],
    ["της", [4, 5]],
    ["ΤΗΣ", [4, 5]],
    ["σπίτι", [5]],
    ["ΣΠΊΤΙ", [5]],
  ])("query %j matches %j", (query, hits) => expect(findMatches(segments, query)).toEqual(hits));

  it.each<[string, string, [string, boolean][]]>([
    ["το σπίτι της", "ΤΗΣ", [["το σπίτι ", false], ["της", true]]],
    ["ΤΟ ΣΠΙΤΙ ΤΗΣ", "της", [["ΤΟ ΣΠΙΤΙ ", false], ["ΤΗΣ", true]]],
    ["ΟΔΟΣ ΟΔΟΣ", "οδος", [["ΟΔΟΣ", true], [" ", false], ["ΟΔΟΣ", true]]],
  ])("in %j marks %j whatever form its sigma takes", (text, query, expected) => {
    expect(highlightPieces(text, query)).toEqual(expected.map(([piece, marked]) => ({ text: piece, marked })));
  });

  it("marks every occurrence without overlap, keeping the text's own letters", () => {
    expect(highlightPieces("Aaa aA", "aa")).toEqual([
      { text: "Aa", marked: true },
      { text: "a ", marked: false },
      { text: "aA", marked: true },
    ]);
  });

  // "İ" lower-cases to two code units ("i" and a combining dot): the marks still cover the
  // original's own characters, and a hit never cuts a character in half.
  it.each<[string, string, [string, boolean][]]>([
    ["İzmir and İstanbul", "stan", [["İzmir and İ", false], ["stan", true], ["bul", false]]],
    ["İİ ab", "ab", [["İİ ", false], ["ab", true]]],
    ["İzmir", "i", [["İ", true], ["zm", false], ["i", true], ["r", false]]],
    ["SİS", "si", [["Sİ", true], ["S", false]]],
  ])("in %j marks %j where the original has it", (text, query, expected) => {
    expect(highlightPieces(text, query)).toEqual(expected.map(([piece, marked]) => ({ text: piece, marked })));
  });

  it("wraps next and previous around", () => {
    expect(wrapIndex(2, 1, 3)).toBe(0);
    expect(wrapIndex(0, -1, 3)).toBe(2);
  });
});

describe("copy all and word counts", () => {
  it("names the speaker where it has a name and counts the name's words", () => {
    const text = transcriptText(
      [seg(0, 1, "Hi there", 1), seg(1, 2, "Bye", 2), seg(2, 3, "Plain", 9)],
      [
        { id: 1, name: "Speaker 1", color: "#fff" },
        { id: 2, name: "", color: "#fff" },
      ],
    );
    expect(text).toBe("Speaker 1: Hi there\n\nBye\n\nPlain");
    expect(countWords(text)).toBe(6);
  });

  it("counts no words in blank texts", () => {
    expect(totalWords([seg(0, 1, "  "), seg(1, 2, " one  two ")])).toBe(2);
  });

  // Every kind of white space separates words, as splitting at /\s+/ does; other control
  // characters do not.
  it.each<[string, number]>([
    ["", 0],
    ["\t one\r\ntwo\vthree\ffour ", 4],
    ["non\u00a0breaking\u2003em\u3000ideographic\u2028line\ufeffmark", 6],
    ["unit\u001fseparator next\u0085line", 2],
    ["emoji 🎉🎉 twice", 3],
  ])("counts the words of %j as %i", (text, words) => expect(countWords(text)).toBe(words));
});

describe("edits", () => {
  it("shares the unchanged segments", () => {
    const segments = [seg(0, 1, "a"), seg(1, 2, "b")];
    const next = withText(segments, 1, "c");
    expect(next[0]).toBe(segments[0]);
    expect(next[1]!.text).toBe("c");
  });

  it("deletes every segment with the row's start", () => {
    expect(withoutStart([seg(5, 6, "a"), seg(5, 7, "b"), seg(8, 9, "c")], 5).map((s) => s.text)).toEqual(["c"]);
  });

  it("clears a deleted speaker everywhere", () => {
    expect(withoutSpeaker([seg(0, 1, "a", 2), seg(1, 2, "b", 3)], 2).map((s) => s.speakerId)).toEqual([null, 3]);
  });

  it.each<[string, string, string | null]>([
    ["Hello", "  Hello \n", null],
    ["Hello", "   ", null],
    ["Hello", " Hello there ", "Hello there"],
  ])("a text edit of %j to %j saves %j", (current, typed, saved) => expect(editedText(current, typed)).toBe(saved));

  it("keeps an accepted change and restores the previous list after a refusal", async () => {
    const previous = [seg(0, 1, "a")];
    const next = [seg(0, 2, "a")];
    const shown: Segment[][] = [];
    const show = (segments: Segment[]) => shown.push(segments);

    expect(await applyOrRollBack(previous, next, show, () => Promise.resolve())).toEqual({ ok: true });
    expect(shown).toEqual([next]);

    shown.length = 0;
    const refused = await applyOrRollBack(previous, next, show, vi.fn().mockRejectedValue("overlap"));
    expect(refused).toEqual({ ok: false, error: "overlap" });
    expect(shown).toEqual([next, previous]);
  });
});

describe("subtitles", () => {
  it("numbers the cues without gaps, gives empty spans 10 ms and ends with one line feed", () => {
    const vtt = buildWebVtt([seg(1000, 2000, "One"), seg(2000, 2000, "  "), seg(3000, 3000, "Two --> three")]);
    expect(vtt).toBe(
      "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nOne\n\n2\n00:00:03.000 --> 00:00:03.010\nTwo -&gt; three\n",
    );
  });

  it.each([
    ["a\r\n\r\nb\rc", "a\nb\nc"],
    ["<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"],
    ["Tom & Jerry </c>", "Tom &amp; Jerry &lt;/c&gt;"],
    ["a\n  \n\nb", "a\nb"],
  ])("cue text of %j is %j", (text, cue) => expect(cueText(text)).toBe(cue));

  // A loaded track as the web view gives it: cues found by their number.
  const loadedTrack = (segments: Segment[]) => {
    const cues = segments.filter((segment) => segment.text.trim() !== "").map((segment, index) => ({ id: String(index + 1), text: segment.text }));
    const track = { cues: { getCueById: (id: string) => cues.find((cue) => cue.id === id) ?? null } } as unknown as TextTrack;
    return { track, texts: () => cues.map((cue) => cue.text) };
  };
  const shown = [seg(0, 1000, "One"), seg(1000, 2000, " "), seg(2000, 3000, "Three")];

  it("changes an edited text's cue in place, counting past a segment without a cue", () => {
    const { track, texts } = loadedTrack(shown);
    expect(patchCueTexts(track, shown, withText(shown, 2, "Three <b>&"))).toBe(true);
    expect(texts()).toEqual(["One", "Three &lt;b&gt;&amp;"]);
  });

  it.each<[string, Segment[] | null]>([
    ["a time changed", [shown[0]!, shown[1]!, seg(2500, 3000, "Three")]],
    ["a blank text filled, which numbers the cues anew", withText(shown, 1, "Two")],
    ["a segment removed", shown.slice(1)],
    ["no loaded track", null],
  ])("builds the track anew for %s", (_, next) => {
    const { track, texts } = loadedTrack(shown);
    expect(patchCueTexts(next ? track : undefined, shown, next ?? withText(shown, 0, "Uno"))).toBe(false);
    expect(texts()).toEqual(["One", "Three"]);
  });
});
