// The recorders as React state: one of each for the life of the capture bar. Leaving the page
// drops a microphone recording and cancels a system-audio capture.
import { useEffect, useRef, useState } from "react";
import { MicRecorder, type RecorderSnapshot } from "./micRecorder";
import { SystemAudioCapture } from "./systemAudioCapture";

interface Disposable {
  dispose(): void;
}

function useOwned<T extends Disposable>(make: (onChange: (snapshot: RecorderSnapshot) => void) => T) {
  const [snapshot, setSnapshot] = useState<RecorderSnapshot>({ status: "idle", elapsedMs: 0 });
  const owned = useRef<T | null>(null);
  if (owned.current === null) owned.current = make(setSnapshot);
  useEffect(() => {
    // React may mount the same component twice; the second mount needs a live recorder.
    if (owned.current === null) owned.current = make(setSnapshot);
    const current = owned.current;
    return () => {
      current.dispose();
      owned.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return { recorder: owned, snapshot };
}

export function useMicRecorder() {
  return useOwned((onChange) => new MicRecorder(onChange));
}

export function useSystemAudioCapture() {
  return useOwned((onChange) => new SystemAudioCapture(onChange));
}
