import { afterEach, describe, expect, it, vi } from "vitest";
import { makeJobId } from "../lib/jobId";
import { callsOf, hostEmit, onCommand } from "../test/mockHost";
import { TranscriptionJobTracker, type JobStatus } from "./jobTracker";

// Listening settles on a microtask; the tracker hears events only after it.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function makeTracker() {
  const seen: JobStatus[] = [];
  const tracker = new TranscriptionJobTracker((status) => seen.push(status), () => 1_700_000_000_000);
  await settle();
  trackers.push(tracker);
  return { tracker, seen };
}

const trackers: TranscriptionJobTracker[] = [];
afterEach(() => {
  for (const tracker of trackers.splice(0)) tracker.dispose();
});

describe("job ids", () => {
  it.each([
    [0.123456789, "job_loyw3v28_4fzzzx"],
    [0.5, "job_loyw3v28_i"],
    [0, "job_loyw3v28_"],
  ])("a random number %s gives %s", (random, id) => {
    expect(makeJobId("job", 1_700_000_000_000, random)).toBe(id);
  });

  it("a link import's id has its own prefix", () => {
    expect(makeJobId("ing", 36, 0.25)).toBe("ing_10_9");
  });
});

describe("starting a run", () => {
  it("sends exactly the run's arguments, defaults filled, never ephemeral", async () => {
    const { tracker } = await makeTracker();
    const jobId = tracker.start({ path: "/a/talk.wav", model: "small", language: "auto" });
    await settle();
    expect(callsOf("start_transcription").map((call) => call.args)).toEqual([
      {
        jobId,
        path: "/a/talk.wav",
        model: "small",
        language: "auto",
        initialPrompt: null,
        sensitivity: "medium",
        sourceType: "file",
        sourceUrl: null,
        gpuMode: "metal",
        autoDetectSpeakers: false,
        expectedSpeakers: null,
      },
    ]);
    expect(jobId).toMatch(/^job_[0-9a-z]+_[0-9a-z]{0,6}$/);
  });

  it.each([
    ["   ", null],
    ["  Names: Ilario, Oswin.  ", "Names: Ilario, Oswin."],
    ["", null],
  ])("a context text %j is sent as %j", async (prompt, sent) => {
    const { tracker } = await makeTracker();
    tracker.start({
      path: "/v.m4a",
      model: "base",
      language: "de",
      initialPrompt: prompt,
      sensitivity: "high",
      sourceType: "url",
      sourceUrl: "https://example.org/v.m4a",
      gpuMode: "cpu",
      autoDetectSpeakers: true,
      expectedSpeakers: 3,
    });
    await settle();
    expect(callsOf("start_transcription")[0]!.args).toMatchObject({
      initialPrompt: sent,
      sensitivity: "high",
      sourceType: "url",
      sourceUrl: "https://example.org/v.m4a",
      gpuMode: "cpu",
      autoDetectSpeakers: true,
      expectedSpeakers: 3,
    });
    expect(callsOf("start_transcription")[0]!.args).not.toHaveProperty("ephemeral");
  });

  it("is running at once and follows progress that arrives before the call answers", async () => {
    onCommand("start_transcription", () => new Promise(() => {}));
    const { tracker } = await makeTracker();
    const jobId = tracker.start({ path: "/a.wav", model: "tiny", language: "en" });
    expect(tracker.status).toEqual({ kind: "running", jobId, percent: 0, startedAt: 1_700_000_000_000 });
    hostEmit("transcription:progress", { jobId, percent: 12 });
    expect(tracker.status).toMatchObject({ kind: "running", percent: 12 });
  });

  it("ignores a rejected call: the outcome comes from the events", async () => {
    onCommand("start_transcription", () => {
      throw "Model small not downloaded";
    });
    const { tracker } = await makeTracker();
    const jobId = tracker.start({ path: "/a.wav", model: "small", language: "en" });
    await settle();
    expect(tracker.status.kind).toBe("running");
    hostEmit("transcription:error", { jobId, message: "Model small not downloaded" });
    expect(tracker.status).toEqual({ kind: "error", message: "Model small not downloaded" });
  });
});

describe("event orders", () => {
  const segments = [{ startMs: 0, endMs: 900, text: "Hello.", speakerId: null }];
  type Step = (jobId: string, tracker: TranscriptionJobTracker) => void;
  const progress =
    (percent: number, other = false): Step =>
    (jobId) =>
      hostEmit("transcription:progress", { jobId: other ? "job_other" : jobId, percent });
  const done =
    (other = false): Step =>
    (jobId) =>
      hostEmit("transcription:done", { jobId: other ? "job_other" : jobId, segments, detectedLanguage: "en" });
  const error =
    (message: string): Step =>
    (jobId) =>
      hostEmit("transcription:error", { jobId, message });
  const cancel: Step = (_, tracker) => tracker.cancel();
  const reset: Step = (_, tracker) => tracker.reset();

  it.each<[string, Step[], JobStatus | { kind: "running"; percent: number }]>([
    ["progress, then done", [progress(40), done()], { kind: "done", segments, detectedLanguage: "en" }],
    ["progress after done changes nothing", [done(), progress(70)], { kind: "done", segments, detectedLanguage: "en" }],
    ["error after done changes nothing", [done(), error("late")], { kind: "done", segments, detectedLanguage: "en" }],
    ["a cancel keeps running until the core's error", [progress(20), cancel], { kind: "running", percent: 20 }],
    ["error after cancel ends the run", [cancel, error("cancelled")], { kind: "error", message: "cancelled" }],
    ["done after cancel: the run finished first", [cancel, done()], { kind: "done", segments, detectedLanguage: "en" }],
    ["another job's events are ignored", [progress(50), progress(90, true), done(true)], { kind: "running", percent: 50 }],
    ["events of a reset job are ignored", [reset, progress(30), done()], { kind: "idle" }],
  ])("%s", async (_, steps, expected) => {
    const { tracker } = await makeTracker();
    const jobId = tracker.start({ path: "/a.wav", model: "tiny", language: "en" });
    for (const step of steps) step(jobId, tracker);
    expect(tracker.status).toMatchObject(expected);
  });

  it("cancels only a running job, by its id, and a new start follows the new job only", async () => {
    const { tracker } = await makeTracker();
    tracker.cancel();
    const first = tracker.start({ path: "/a.wav", model: "tiny", language: "en" });
    tracker.cancel();
    hostEmit("transcription:error", { jobId: first, message: "cancelled" });
    tracker.cancel();
    await settle();
    expect(callsOf("cancel_transcription").map((call) => call.args)).toEqual([{ jobId: first }]);

    const random = vi.spyOn(Math, "random").mockReturnValue(0.987654321);
    const second = tracker.start({ path: "/a.wav", model: "tiny", language: "en" });
    random.mockRestore();
    expect(second).not.toBe(first);
    hostEmit("transcription:done", { jobId: first, segments, detectedLanguage: "en" });
    expect(tracker.status.kind).toBe("running");
  });

  it("hears nothing once disposed", async () => {
    const { tracker, seen } = await makeTracker();
    const jobId = tracker.start({ path: "/a.wav", model: "tiny", language: "en" });
    tracker.dispose();
    await settle();
    const before = seen.length;
    hostEmit("transcription:done", { jobId, segments, detectedLanguage: "en" });
    expect(seen).toHaveLength(before);
  });
});
