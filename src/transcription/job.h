#pragma once
// A transcription job: checks the model, runs it on the blocking pool with a cancel flag, and
// saves the transcript in the library (or, for dictation's ephemeral takes, deletes the media and
// saves nothing).
#include "common/result.h"
#include "history/db.h"
#include "lib/app.h"
#include "transcription/types.h"

namespace transcription {

// The no-speech threshold of a sensitivity: low 0.3, medium 0.45, high 0.6.
float no_speech_threshold(Sensitivity sensitivity);

// The transcript's title: the media path's last component, or the whole path when it has none.
std::string title_of(const std::string& path);

// Runs one job to its end on the calling thread, which must be a runtime task of its own (the
// command's, or dictation's): the model run blocks it. Emits "transcription:progress" (and "transcription:gpuFallback")
// but never "transcription:done" or "transcription:error": those belong to start_transcription. `db` is locked once,
// for the save.
common::Result<CompletedJob> run_transcription_job(lib::App& app, TranscriptionState& state, history::HistoryDb& db,
                                                   TranscriptionJob job);

}  // namespace transcription
