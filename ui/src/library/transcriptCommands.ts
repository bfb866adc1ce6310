// Thin wrappers of the library's transcript commands. Each sends exactly its argument object,
// lets a rejection pass unchanged, and after a change that the lists show announces it with
// the page event on which every transcript list reloads.
import { callCore, type Speaker, type TranscriptDetail } from "../lib/core";
import { notifyHistoryChanged } from "../lib/pageEvents";

async function andAnnounce(change: Promise<unknown>): Promise<void> {
  await change;
  notifyHistoryChanged();
}

export function getTranscript(id: string): Promise<TranscriptDetail> {
  return callCore("get_transcript", { id });
}

export function searchTranscripts(query: string): Promise<string[]> {
  return callCore("search_transcripts", { query });
}

export function updateSegmentText(transcriptId: string, idx: number, text: string): Promise<void> {
  return andAnnounce(callCore("update_segment_text", { transcriptId, idx, text }));
}

export function updateSegmentTiming(transcriptId: string, idx: number, startMs: number, endMs: number): Promise<void> {
  return andAnnounce(callCore("update_segment_timing", { transcriptId, idx, startMs, endMs }));
}

export function shiftTranscriptTimestamps(transcriptId: string, offsetMs: number): Promise<void> {
  return andAnnounce(callCore("shift_transcript_timestamps", { transcriptId, offsetMs }));
}

export function deleteSegment(transcriptId: string, startMs: number): Promise<void> {
  return andAnnounce(callCore("delete_segment", { transcriptId, startMs }));
}

export function createSpeaker(transcriptId: string, name: string): Promise<Speaker> {
  return callCore("create_speaker", { transcriptId, name });
}

export async function deleteSpeaker(transcriptId: string, speakerId: number): Promise<void> {
  await callCore("delete_speaker", { transcriptId, speakerId });
}

export async function renameSpeaker(transcriptId: string, speakerId: number, name: string): Promise<void> {
  await callCore("rename_speaker", { transcriptId, speakerId, name });
}

export function renameTranscript(transcriptId: string, fileName: string): Promise<void> {
  return andAnnounce(callCore("rename_transcript", { transcriptId, fileName }));
}

export async function assignSegmentSpeaker(transcriptId: string, idx: number, speakerId: number | null): Promise<void> {
  await callCore("assign_segment_speaker", { transcriptId, idx, speakerId });
}

export async function importMurmz(path: string): Promise<string> {
  const id = await callCore("import_murmz", { path });
  notifyHistoryChanged();
  return id;
}

export async function deleteTranscript(id: string): Promise<void> {
  return andAnnounce(callCore("delete_transcript", { id }));
}
