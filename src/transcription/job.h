#pragma once
// A transcription job: checks the model, runs it on the blocking pool with a cancel flag, and
// saves the transcript in the library (or, for dictation's ephemeral takes, deletes the media and
// saves nothing).
#include <memory>
#include <string>

#include "common/result.h"
#include "history/db.h"
#include "lib/app.h"
#include "transcription/types.h"

namespace transcription {

// The no-speech threshold of a sensitivity: low 0.3, medium 0.45, high 0.6.
float no_speech_threshold(Sensitivity sensitivity);

// The transcript's title: the media path's last component, or the whole path when it has none.
std::string title_of(const std::string& path);

// A running job's hold on its id: its cancel flag is in the state from the claim until the claim
// goes, and a cancel for the id raises that flag. Made by claim_job_id.
class JobClaim {
 public:
  ~JobClaim();
  JobClaim(const JobClaim&) = delete;
  JobClaim& operator=(const JobClaim&) = delete;

  const CancelFlag& flag() const { return flag_; }

 private:
  friend common::Result<std::unique_ptr<JobClaim>> claim_job_id(TranscriptionState& state, const std::string& job_id);
  JobClaim(TranscriptionState& state, std::string job_id, CancelFlag flag);

  TranscriptionState& state_;
  std::string job_id_;
  CancelFlag flag_;
};

inline constexpr const char* kJobIdRunningText = "a job with this id is already running";

// Claims `job_id` for a job about to run, or refuses it with kJobIdRunningText while another job
// holds it (that job stays cancellable by its id).
common::Result<std::unique_ptr<JobClaim>> claim_job_id(TranscriptionState& state, const std::string& job_id);

// Runs one job to its end on the calling thread, which must be a runtime task of its own (the
// command's, or dictation's): the model run blocks it. Emits "transcription:progress" (and "transcription:gpuFallback")
// but never "transcription:done" or "transcription:error": those belong to start_transcription. `db` is locked once,
// for the save. A prompt longer than the model uses is cut to its end (prompt_end) for the run and
// the library alike.
common::Result<CompletedJob> run_transcription_job(lib::App& app, TranscriptionState& state, history::HistoryDb& db,
                                                   TranscriptionJob job);

// run_transcription_job under a claim made beforehand (the page's command claims before its task
// starts, so a cancel sent right after the start is not lost).
common::Result<CompletedJob> run_claimed_job(lib::App& app, const JobClaim& claim, history::HistoryDb& db,
                                             TranscriptionJob job);

}  // namespace transcription
