// The recorders as React state: one of each for each mount of the capture bar. Leaving the page
// stops and saves a recording as Stop does; only the user's Cancel discards one.
import { useEffect, useRef, useState } from "react";
import { MicRecorder, type RecorderSnapshot } from "./micRecorder";
import { finishRecording, type RecordingSource } from "./savedRecordings";
import { SystemAudioCapture } from "./systemAudioCapture";

interface Recorder {
  /** What leaving the page does: the saved recording's path, or null when none was recording. */
  leave(): Promise<string | null>;
}

type Maker<T> = (onChange: (snapshot: RecorderSnapshot) => void) => T;

function useOwned<T extends Recorder>(make: Maker<T>, source: RecordingSource) {
  const [snapshot, setSnapshot] = useState<RecorderSnapshot>({ status: "idle", elapsedMs: 0 });
  const owned = useRef<T | null>(null);
  useEffect(() => {
    const recorder = make(setSnapshot);
    owned.current = recorder;
    return () => {
      // The recording outlives its bar: it opens in the next one (or in one shown by then).
      void finishRecording(source, recorder.leave());
      if (owned.current === recorder) owned.current = null;
    };
  }, [make, source]);
  return { recorder: owned, snapshot };
}

const makeMicRecorder: Maker<MicRecorder> = (onChange) => new MicRecorder(onChange);
const makeSystemAudioCapture: Maker<SystemAudioCapture> = (onChange) => new SystemAudioCapture(onChange);

export const useMicRecorder = () => useOwned(makeMicRecorder, "microphone");
export const useSystemAudioCapture = () => useOwned(makeSystemAudioCapture, "system");
