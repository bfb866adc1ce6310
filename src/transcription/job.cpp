#include "transcription/job.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "common/files.h"
#include "common/json.h"
#include "common/log.h"
#include "common/os_error.h"
#include "history/transcripts.h"
#include "model_manager/catalogue.h"
#include "model_manager/paths.h"
#include "parakeet/runner.h"
#include "transcription/whisper_runner.h"

namespace transcription {

namespace fs = std::filesystem;
using common::fail;
using common::Result;

namespace {

std::string not_downloaded_text(const std::string& model) { return "Model " + model + " not downloaded"; }

// The model is known and its files are on disk (sizes are not looked at).
common::Status check_model(const std::string& model) {
  if (const auto size = model_manager::model_size_from_str(model)) {
    MU_TRY(const fs::path file, model_manager::path_for(*size));
    if (!common::is_regular_file(file)) return fail(not_downloaded_text(model));
    return {};
  }
  if (const auto variant = model_manager::parakeet_variant_from_str(model)) {
    if (auto unavailable = model_manager::parakeet_unavailable_text(*variant)) return fail(std::move(*unavailable));
    MU_TRY(const fs::path folder, model_manager::parakeet_dir_for(*variant));
    for (const auto& file : model_manager::parakeet_files(*variant)) {
      if (!common::is_regular_file(folder / file.relative_path)) return fail(not_downloaded_text(model));
    }
    return {};
  }
  return fail("Unknown model: " + model);
}

// Registers the job's cancel flag for the length of the run, and removes exactly that flag
// afterwards: a later job that reuses the id keeps its own.
class CancelRegistration {
 public:
  CancelRegistration(TranscriptionState& state, std::string job_id)
      : state_(state), job_id_(std::move(job_id)), flag_(std::make_shared<std::atomic<bool>>(false)) {
    std::lock_guard lock(state_.mutex);
    state_.jobs.insert_or_assign(job_id_, flag_);
  }
  ~CancelRegistration() {
    std::lock_guard lock(state_.mutex);
    const auto found = state_.jobs.find(job_id_);
    if (found != state_.jobs.end() && found->second == flag_) state_.jobs.erase(found);
  }
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;

  const CancelFlag& flag() const { return flag_; }

 private:
  TranscriptionState& state_;
  std::string job_id_;
  CancelFlag flag_;
};

Result<RunResult> run_whisper(lib::App& app, const TranscriptionJob& job, float threshold, const CancelFlag& cancel) {
  MU_TRY(const fs::path model_file, model_manager::path_for(*model_manager::model_size_from_str(job.model)));
  WhisperRunRequest request;
  request.job_id = job.job_id;
  request.media_path = job.path;
  request.model_path = model_file;
  request.language = job.language;
  request.initial_prompt = job.initial_prompt.value_or("");
  request.gpu_mode = job.gpu_mode;
  request.no_speech_threshold = threshold;
  request.cancel = cancel;
  return run_blocking(app, request);
}

Result<RunResult> run_parakeet(lib::App& app, const TranscriptionJob& job, model_manager::ParakeetVariant variant,
                               const CancelFlag& cancel) {
  std::error_code error;
  const fs::path temp_folder = fs::temp_directory_path(error);
  if (error) return fail("create Parakeet wav: " + common::os_error_text(error));
  return parakeet::run_blocking(app, {job.job_id, job.path, variant, job.language, cancel, temp_folder});
}

// The model run. The job already has a thread of its own, so the run blocks only this job; a run
// that ends by an exception instead of an answer fails the job as a failed task would.
Result<RunResult> run_model(lib::App& app, const TranscriptionJob& job, float threshold, const CancelFlag& cancel) {
  try {
    if (const auto variant = model_manager::parakeet_variant_from_str(job.model)) {
      return run_parakeet(app, job, *variant, cancel);
    }
    return run_whisper(app, job, threshold, cancel);
  } catch (const std::exception& error) {
    return fail(std::string("task join: ") + error.what());
  } catch (...) {
    return fail("task join: unknown error");
  }
}

// Saves the transcript under the library's lock; a failed save (such as an id already in the
// library) is reported but does not fail the job. Returns whether the transcript was saved, so
// nothing is ever attached to a transcript this job did not write.
bool save(history::HistoryDb& db, const TranscriptionJob& job, const RunResult& run) {
  const std::optional<std::string> prompt =
      job.initial_prompt && !job.initial_prompt->empty() ? job.initial_prompt : std::nullopt;
  const history::NewTranscript transcript{.id = job.job_id,
                                          .file_path = job.path,
                                          .file_name = title_of(job.path),
                                          .model = job.model,
                                          .language = job.language,
                                          .initial_prompt = prompt,
                                          .source_type = job.source_type,
                                          .source_url = job.source_url,
                                          .segments = run.segments};
  auto lock = db.lock();
  const auto saved = history::save_transcript(lock.connection(), transcript);
  if (!saved) {
    common::log("history", "save failed: " + saved.error());
    return false;
  }
  return true;
}

}  // namespace

float no_speech_threshold(Sensitivity sensitivity) {
  switch (sensitivity) {
    case Sensitivity::Low: return 0.3f;
    case Sensitivity::High: return 0.6f;
    case Sensitivity::Medium: break;
  }
  return 0.45f;
}

std::string title_of(const std::string& path) {
  const fs::path name = fs::path(path).filename();
  return common::to_valid_utf8(name.empty() ? path : name.string());
}

Result<CompletedJob> run_transcription_job(lib::App& app, TranscriptionState& state, history::HistoryDb& db,
                                           TranscriptionJob job) {
  const bool ephemeral = job.ephemeral;
  const bool detect_speakers =
      job.auto_detect_speakers && !ephemeral && job.source_type != common::SourceType::Microphone;
  MU_CHECK(check_model(job.model));
  // Speaker detection is not in this build yet; refuse before any work rather than after a long run.
  if (detect_speakers) return fail("Speaker detection is not supported in this version");
  const float threshold = no_speech_threshold(job.sensitivity);

  Result<RunResult> run = fail("not run");
  {
    CancelRegistration registration(state, job.job_id);
    run = run_model(app, job, threshold, registration.flag());
  }
  if (!run) return fail(run.error());

  if (ephemeral) {
    common::remove_quietly(job.path);
    return CompletedJob{job.job_id, std::move(run->segments), std::move(run->detected_language)};
  }
  save(db, job, *run);
  return CompletedJob{job.job_id, std::move(run->segments), std::move(run->detected_language)};
}

}  // namespace transcription
