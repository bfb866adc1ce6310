// The recorders as React state: one of each for each mount of the capture bar. Leaving the page
// drops a microphone recording and cancels a system-audio capture.
import { useEffect, useRef, useState } from "react";
import { MicRecorder, type RecorderSnapshot } from "./micRecorder";
import { SystemAudioCapture } from "./systemAudioCapture";

interface Disposable {
  dispose(): void;
}

type Maker<T> = (onChange: (snapshot: RecorderSnapshot) => void) => T;

function useOwned<T extends Disposable>(make: Maker<T>) {
  const [snapshot, setSnapshot] = useState<RecorderSnapshot>({ status: "idle", elapsedMs: 0 });
  const owned = useRef<T | null>(null);
  useEffect(() => {
    const recorder = make(setSnapshot);
    owned.current = recorder;
    return () => {
      recorder.dispose();
      if (owned.current === recorder) owned.current = null;
    };
  }, [make]);
  return { recorder: owned, snapshot };
}

const makeMicRecorder: Maker<MicRecorder> = (onChange) => new MicRecorder(onChange);
const makeSystemAudioCapture: Maker<SystemAudioCapture> = (onChange) => new SystemAudioCapture(onChange);

export const useMicRecorder = () => useOwned(makeMicRecorder);
export const useSystemAudioCapture = () => useOwned(makeSystemAudioCapture);
