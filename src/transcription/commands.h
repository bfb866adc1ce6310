#pragma once
// The transcription commands of the page: start_transcription, cancel_transcription and
// get_gpu_status.
#include <memory>

#include "common/result.h"
#include "history/db.h"
#include "lib/app.h"
#include "transcription/job.h"
#include "transcription/types.h"

namespace lib {
class CommandTable;
}

namespace transcription {

// Runs a job for the page under its claim (released when the job has ended, before its end is
// announced) and announces its end: "transcription:done" on success, "transcription:error" (with
// the same message as the rejection) on failure.
common::Result<common::Json> start_transcription(lib::App& app, std::unique_ptr<JobClaim> claim, history::HistoryDb& db,
                                                 TranscriptionJob job);

// Raises the cancel flag of the running job with that id; an unknown id changes nothing.
void cancel_transcription(TranscriptionState& state, const std::string& job_id);

// {backend: "Vulkan", or null when this build has no GPU backend; lastRun: null before any run asked
// for the GPU, else {device: the description of the GPU it ran on, or null when it ran on the CPU}}.
common::Json gpu_status();

void register_commands(lib::CommandTable& table);

}  // namespace transcription
