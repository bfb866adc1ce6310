// Where a finished recording goes. The capture bar on screen opens it at once; one finished while no
// bar is shown (the user moved on while it was being saved, or left the Workspace while it recorded)
// waits here, for as long as the page lives, and the next bar to show opens it. So a saved
// recording is never left unseen in the recordings folder.
import { showToast } from "../components/Toaster";
import { t } from "../i18n";
import { errorText } from "../lib/errors";

export type RecordingSource = "microphone" | "system";

export interface SavedRecording {
  path: string;
  sourceType: RecordingSource;
}

type Opener = (recording: SavedRecording) => void;

const waiting: SavedRecording[] = [];
// The capture bars on screen, the newest last; each opens one recording at most, since opening it
// replaces the capture screen.
const openers: Opener[] = [];

function handOn(recording: SavedRecording): void {
  const open = openers.pop();
  if (open) open(recording);
  else waiting.push(recording);
}

/**
 * Opens the oldest recording waiting, or else the next one finished, with `open`. Returns the
 * function that stops waiting for one.
 */
export function openSavedRecording(open: Opener): () => void {
  const next = waiting.shift();
  if (next) {
    open(next);
    return () => {};
  }
  openers.push(open);
  return () => {
    const at = openers.indexOf(open);
    if (at >= 0) openers.splice(at, 1);
  };
}

const STOP_FAILED: Record<RecordingSource, string> = {
  microphone: "mic.stopFailed",
  system: "systemAudio.stopFailed",
};

/** Waits for a recorder's stop and hands its recording on; a failure says why it could not be finished. */
export async function finishRecording(source: RecordingSource, stopping: Promise<string | null> | undefined): Promise<void> {
  try {
    const path = await stopping;
    if (path) handOn({ path, sourceType: source });
  } catch (error) {
    showToast("error", t(STOP_FAILED[source], { message: errorText(t, error) }));
  }
}
