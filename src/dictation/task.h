#pragma once
// The dictation task: transcribes a kept take with the dictation defaults, as a job that leaves no
// trace in the library, and puts the text on the clipboard.
#include <atomic>
#include <memory>
#include <string>

#include "common/result.h"
#include "dictation/recorder.h"
#include "transcription/types.h"

namespace dictation {

// The job for the take at `path` with the stored defaults: ephemeral, from the microphone.
transcription::TranscriptionJob dictation_job(const std::string& path, lib::App& app);

// Runs on a runtime task of its own; reports only through the log, the HUD, the clipboard and
// `busy`, which it clears as its very last step, also when the task throws. A failed take's file
// stays in `recordings`.
void transcribe_and_copy(DictationContext& context, const std::string& path, std::shared_ptr<std::atomic<bool>> busy);

}  // namespace dictation
