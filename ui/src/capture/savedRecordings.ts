// Recordings the core finished saving after their capture bar had gone (the user moved on while
// "Saving recording…" showed). They wait here, for as long as the page lives, until a capture bar
// shows again and hands them on, so a saved recording is never left unseen in the recordings folder.

export type RecordingSource = "microphone" | "system";

export interface SavedRecording {
  path: string;
  sourceType: RecordingSource;
}

const waiting: SavedRecording[] = [];

export function keepSavedRecording(recording: SavedRecording): void {
  waiting.push(recording);
}

/** The oldest recording still waiting, taken out of the queue. */
export function takeSavedRecording(): SavedRecording | undefined {
  return waiting.shift();
}
