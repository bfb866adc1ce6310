#include "transcription/library_port.h"

namespace transcription {

common::Status save_transcript_locked(lib::App& app, const SavedTranscript& transcript) {
  if (const auto replacement = app.state().get<TranscriptSaverOverride>(); replacement && replacement->save) {
    return replacement->save(transcript);
  }
  // TODO(history): history::save_transcript under HistoryDb's lock once the library lands.
  return common::fail("the transcript library is not available");
}

}  // namespace transcription
