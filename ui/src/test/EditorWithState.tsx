// The transcript editor with its parent's part played by state: every change it hands on shows.
import { useState } from "react";
import { TranscriptEditor, type TranscriptEditorProps } from "../editor/TranscriptEditor";

type Props = Omit<TranscriptEditorProps, "onSegmentsChange" | "onSpeakersChange" | "onRename">;

export function EditorWithState({ segments: first, speakers: firstSpeakers, ...props }: Props) {
  const [segments, setSegments] = useState(first);
  const [speakers, setSpeakers] = useState(firstSpeakers);
  return (
    <TranscriptEditor
      {...props}
      segments={segments}
      speakers={speakers}
      onSegmentsChange={setSegments}
      onSpeakersChange={setSpeakers}
      onRename={() => {}}
    />
  );
}
