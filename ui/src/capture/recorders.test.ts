import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatElapsed } from "./elapsed";
import {
  MIC_PERMISSION_DENIED,
  MicRecorder,
  NoMicrophoneError,
  recordingContainer,
  type MicEnvironment,
  type RecorderSnapshot,
} from "./micRecorder";
import { SystemAudioCapture, type SystemAudioCommands } from "./systemAudioCapture";

// A media recorder as the web view's behaves: slices while recording, a last slice and the stop
// event after stop().
class FakeRecorder {
  state: "inactive" | "recording" = "inactive";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(readonly mimeType: string) {}
  start() {
    this.state = "recording";
  }
  deliver(bytes: number[]) {
    this.ondataavailable?.({ data: new Blob([new Uint8Array(bytes)]) });
  }
  stop() {
    this.state = "inactive";
    queueMicrotask(() => {
      this.deliver([9]);
      this.ondataavailable?.({ data: new Blob([]) });
      this.onstop?.();
    });
  }
}

function micSetup(overrides: Partial<MicEnvironment> = {}) {
  const track = { stop: vi.fn() };
  const stream = { getTracks: () => [track] } as unknown as MediaStream;
  const recorders: FakeRecorder[] = [];
  const snapshots: RecorderSnapshot[] = [];
  const env: MicEnvironment = {
    getUserMedia: vi.fn(async () => stream),
    isTypeSupported: () => false,
    createRecorder: (_stream, mimeType) => {
      const recorder = new FakeRecorder(mimeType);
      recorders.push(recorder);
      return recorder as unknown as MediaRecorder;
    },
    saveRecording: vi.fn(async () => "/data/recordings/voice-note-1.m4a"),
    now: () => Date.now(),
    ...overrides,
  };
  const mic = new MicRecorder((snapshot) => snapshots.push(snapshot), env);
  return { mic, env, track, recorders, snapshots };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("MicRecorder", () => {
  it("records, counts the time, and saves every slice as one file", async () => {
    const { mic, env, track, recorders } = micSetup();
    await mic.start();
    expect(env.getUserMedia).toHaveBeenCalledWith({
      audio: { channelCount: 1, sampleRate: 48000, echoCancellation: false, noiseSuppression: false },
    });
    expect(mic.state).toEqual({ status: "recording", elapsedMs: 0 });
    recorders[0]!.deliver([1, 2]);
    recorders[0]!.deliver([255]);
    vi.advanceTimersByTime(1000);
    expect(mic.state.elapsedMs).toBe(1000);

    const saving = mic.stop();
    expect(mic.state.status).toBe("saving");
    await expect(saving).resolves.toBe("/data/recordings/voice-note-1.m4a");
    expect(env.saveRecording).toHaveBeenCalledWith([1, 2, 255, 9], "m4a");
    expect(track.stop).toHaveBeenCalled();
    expect(mic.state).toEqual({ status: "idle", elapsedMs: 0 });
  });

  it.each([
    [["audio/webm;codecs=opus", "audio/webm"], "audio/webm;codecs=opus", "webm"],
    [["audio/webm"], "audio/webm", "webm"],
    [[], "audio/mp4", "m4a"],
  ])("with %j supported it records %s and saves .%s", async (supported, container, ext) => {
    const { mic, env, recorders } = micSetup({ isTypeSupported: (type) => supported.includes(type) });
    expect(recordingContainer(env.isTypeSupported)).toBe(container);
    await mic.start();
    expect(recorders[0]!.mimeType).toBe(container);
    await mic.stop();
    expect(env.saveRecording).toHaveBeenCalledWith(expect.any(Array), ext);
  });

  it.each([
    ["a refusal", Object.assign(new Error("The request is not allowed"), { name: "NotAllowedError" }), MIC_PERMISSION_DENIED],
    ["an error without a message", new Error(""), MIC_PERMISSION_DENIED],
    ["another failure", Object.assign(new Error("Device busy"), { name: "NotReadableError" }), "Device busy"],
  ])("%s fails the start with %j and leaves it idle", async (_, thrown, message) => {
    const { mic } = micSetup({ getUserMedia: async () => Promise.reject(thrown) });
    const failure = await mic.start().catch((error: Error) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(NoMicrophoneError);
    expect((failure as Error).message).toBe(message);
    expect(mic.state.status).toBe("idle");
  });

  it.each(["NotFoundError", "OverconstrainedError"])("a missing microphone (%s) is told apart", async (name) => {
    const { mic } = micSetup({ getUserMedia: async () => Promise.reject(Object.assign(new Error("x"), { name })) });
    await expect(mic.start()).rejects.toBeInstanceOf(NoMicrophoneError);
  });

  it("a failed save leaves it idle and usable, and passes the failure on", async () => {
    let fail = true;
    const { mic, recorders } = micSetup({
      saveRecording: async () => {
        if (fail) throw "write recording: No space left on device (os error 28)";
        return "/saved.webm";
      },
    });
    await mic.start();
    await expect(mic.stop()).rejects.toBe("write recording: No space left on device (os error 28)");
    expect(mic.state).toEqual({ status: "idle", elapsedMs: 0 });
    fail = false;
    await mic.start();
    expect(recorders).toHaveLength(2);
    await expect(mic.stop()).resolves.toBe("/saved.webm");
  });

  it("cancel saves nothing and releases the microphone; stop and start outside their state do nothing", async () => {
    const { mic, env, track } = micSetup();
    await expect(mic.stop()).resolves.toBeNull();
    await mic.start();
    await mic.start();
    expect(env.getUserMedia).toHaveBeenCalledTimes(1);
    mic.cancel();
    await Promise.resolve();
    expect(track.stop).toHaveBeenCalled();
    expect(mic.state).toEqual({ status: "idle", elapsedMs: 0 });
    await expect(mic.leave()).resolves.toBeNull();
    expect(env.saveRecording).not.toHaveBeenCalled();
  });

  it("leaving saves a recording as stop does and releases the microphone; a save under way goes on alone", async () => {
    const { mic, env, track } = micSetup();
    await mic.start();
    await expect(mic.leave()).resolves.toBe("/data/recordings/voice-note-1.m4a");
    expect(env.saveRecording).toHaveBeenCalledTimes(1);
    expect(track.stop).toHaveBeenCalledTimes(1);

    await mic.start();
    const saving = mic.stop();
    await expect(mic.leave()).resolves.toBeNull();
    await expect(saving).resolves.toBe("/data/recordings/voice-note-1.m4a");
    expect(env.saveRecording).toHaveBeenCalledTimes(2);
  });
});

// Each stream with its own track, handed out when the test says so.
function pendingMicrophone() {
  const tracks: { stop: ReturnType<typeof vi.fn> }[] = [];
  const grants: (() => void)[] = [];
  const getUserMedia = vi.fn(
    () =>
      new Promise<MediaStream>((resolve) => {
        const track = { stop: vi.fn() };
        tracks.push(track);
        grants.push(() => resolve({ getTracks: () => [track] } as unknown as MediaStream));
      }),
  );
  return { getUserMedia, tracks, grant: () => grants.shift()!() };
}

describe("MicRecorder gives the microphone back on every road", () => {
  it("ignores a second start while the first waits for the microphone", async () => {
    const microphone = pendingMicrophone();
    const { mic, recorders } = micSetup({ getUserMedia: microphone.getUserMedia });
    const first = mic.start();
    const second = mic.start();
    expect(microphone.getUserMedia).toHaveBeenCalledTimes(1);
    microphone.grant();
    await Promise.all([first, second]);
    expect(recorders).toHaveLength(1);
    mic.cancel();
    await Promise.resolve();
    expect(recorders[0]!.state).toBe("inactive");
    expect(microphone.tracks[0]!.stop).toHaveBeenCalledTimes(1);
  });

  it("a microphone granted after leaving is released at once and records nothing", async () => {
    const microphone = pendingMicrophone();
    const { mic, recorders, snapshots } = micSetup({ getUserMedia: microphone.getUserMedia });
    const starting = mic.start();
    await expect(mic.leave()).resolves.toBeNull();
    microphone.grant();
    await starting;
    expect(recorders).toHaveLength(0);
    expect(microphone.tracks[0]!.stop).toHaveBeenCalledTimes(1);
    expect(snapshots).toEqual([]);
  });

  it.each([
    ["the recorder cannot be made", "createRecorder"],
    ["the recorder does not start", "start"],
  ])("when %s, the start fails and the microphone is released once", async (_, where) => {
    const failure = new Error("NotSupportedError: no encoder");
    const { mic, track } = micSetup({
      createRecorder: (_stream, mimeType) => {
        if (where === "createRecorder") throw failure;
        const recorder = new FakeRecorder(mimeType);
        recorder.start = () => {
          throw failure;
        };
        return recorder as unknown as MediaRecorder;
      },
    });
    await expect(mic.start()).rejects.toBe(failure);
    expect(track.stop).toHaveBeenCalledTimes(1);
    expect(mic.state.status).toBe("idle");
    await mic.leave();
    expect(track.stop).toHaveBeenCalledTimes(1);
  });
});

describe("SystemAudioCapture", () => {
  function systemSetup(overrides: Partial<SystemAudioCommands> = {}) {
    const commands: SystemAudioCommands = {
      start: vi.fn(async () => null),
      stop: vi.fn(async () => "/data/recordings/system-audio-1.wav"),
      cancel: vi.fn(async () => null),
      now: () => Date.now(),
      ...overrides,
    };
    return { capture: new SystemAudioCapture(() => undefined, commands), commands };
  }

  it("starts, counts, stops with the saved path", async () => {
    const { capture } = systemSetup();
    await capture.start();
    vi.advanceTimersByTime(600);
    expect(capture.state).toEqual({ status: "recording", elapsedMs: 600 });
    await expect(capture.stop()).resolves.toBe("/data/recordings/system-audio-1.wav");
    expect(capture.state).toEqual({ status: "idle", elapsedMs: 0 });
    await expect(capture.stop()).resolves.toBeNull();
  });

  it.each<[string, Partial<SystemAudioCommands>, (capture: SystemAudioCapture) => Promise<unknown>]>([
    ["a refused start", { start: async () => Promise.reject("System audio recording already in progress") }, (c) => c.start()],
    ["a failed stop", { stop: async () => Promise.reject("No system audio was captured.") }, async (c) => {
      await c.start();
      return c.stop();
    }],
    ["a failed cancel", { cancel: async () => Promise.reject("System audio recording is not active") }, async (c) => {
      await c.start();
      return c.cancel();
    }],
  ])("%s passes the failure on and ends idle", async (_, overrides, act) => {
    const { capture } = systemSetup(overrides);
    await expect(act(capture)).rejects.toBeTypeOf("string");
    expect(capture.state).toEqual({ status: "idle", elapsedMs: 0 });
  });

  it("a start that answers after leaving is cancelled at once and counts no time", async () => {
    let answer!: () => void;
    const { capture, commands } = systemSetup({ start: () => new Promise((resolve) => (answer = () => resolve(null))) });
    const starting = capture.start();
    await expect(capture.leave()).resolves.toBeNull();
    answer();
    await starting;
    expect(commands.cancel).toHaveBeenCalledTimes(1);
    expect(capture.state.status).toBe("idle");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("leaving the page stops and saves a running capture as stop does, and nothing when none runs", async () => {
    const { capture, commands } = systemSetup();
    await expect(capture.leave()).resolves.toBeNull();
    expect(commands.stop).not.toHaveBeenCalled();
    const { capture: running, commands: used } = systemSetup();
    await running.start();
    await expect(running.leave()).resolves.toBe("/data/recordings/system-audio-1.wav");
    expect(used.stop).toHaveBeenCalledTimes(1);
    expect(used.cancel).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("formatElapsed", () => {
  it.each([
    [7000, "0:07"],
    [59_999, "0:59"],
    [750_000, "12:30"],
    [3_600_000, "60:00"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});
