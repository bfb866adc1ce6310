#include "transcription/job.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "common/files.h"
#include "common/json.h"
#include "common/log.h"
#include "common/unicode.h"
#include "history/speakers.h"
#include "history/transcripts.h"
#include "model_manager/catalogue.h"
#include "model_manager/paths.h"
#include "parakeet/runner.h"
#include "speaker_diarization/detection.h"
#include "speaker_diarization/speaker_choice.h"
#include "transcription/prompt.h"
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
  return fail("Unknown model: " + common::excerpt(model));
}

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
  // The WAV goes to the system's temporary folder, looked up by the runner when it makes the file.
  return parakeet::run_blocking(app, {job.job_id, job.path, variant, job.language, cancel, {}});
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

// Speaker detection on the job's own thread, like the model run; a detection that ends by an
// exception fails the job as a failed task would.
Result<speaker_diarization::DiarizationResult> detect(lib::App& app, const TranscriptionJob& job, const RunResult& run,
                                                      const CancelFlag& cancel) {
  try {
    return speaker_diarization::detect_speakers(app, job.path, run.segments, job.expected_speakers, cancel);
  } catch (const std::exception& error) {
    return fail(std::string("speaker detection task join: ") + error.what());
  } catch (...) {
    return fail("speaker detection task join: unknown error");
  }
}

// The library's speakers for a detection: their names, and each segment's label (an index into
// the names) or none.
struct SpeakerLabels {
  std::vector<std::string> names;
  std::vector<std::optional<std::size_t>> labels;
};

SpeakerLabels choose_speakers(const RunResult& run, const speaker_diarization::DiarizationResult& detection) {
  std::vector<std::optional<std::uint64_t>> chosen;
  for (const auto& segment : speaker_diarization::auto_label_segments(run.segments, run.word_spans, detection)) {
    chosen.push_back(segment.speaker);
  }
  auto [count, labels] = speaker_diarization::remap_dense(chosen);
  return {speaker_diarization::speaker_names(std::max(count, detection.speaker_count)), std::move(labels)};
}

// Saves the transcript and, after a detection, its speakers, under one hold of the library's lock.
// A failed insert (such as an id already in the library) is reported but does not fail the job,
// and then no speakers are stored: nothing is ever attached to a transcript this job did not write.
common::Status save(history::HistoryDb& db, const TranscriptionJob& job, RunResult& run,
                    const std::optional<SpeakerLabels>& speakers) {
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
    return {};
  }
  if (!speakers) return {};
  const auto ids = history::apply_auto_speakers(lock.connection(), job.job_id, speakers->names, speakers->labels);
  if (!ids) return fail("save speaker detection: " + ids.error());
  for (std::size_t i = 0; i < run.segments.size(); ++i) {
    const auto& label = i < speakers->labels.size() ? speakers->labels[i] : std::nullopt;
    const auto found = label ? ids->find(*label) : ids->end();
    run.segments[i].speaker_id = found != ids->end() ? std::optional<std::int64_t>(found->second) : std::nullopt;
  }
  return {};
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

JobClaim::JobClaim(TranscriptionState& state, std::string job_id, CancelFlag flag)
    : state_(state), job_id_(std::move(job_id)), flag_(std::move(flag)) {}

JobClaim::~JobClaim() {
  std::lock_guard lock(state_.mutex);
  state_.jobs.erase(job_id_);
}

Result<std::unique_ptr<JobClaim>> claim_job_id(TranscriptionState& state, const std::string& job_id) {
  std::lock_guard lock(state.mutex);
  if (state.jobs.contains(job_id)) return fail(kJobIdRunningText);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  state.jobs.emplace(job_id, flag);
  return std::unique_ptr<JobClaim>(new JobClaim(state, job_id, std::move(flag)));
}

Result<CompletedJob> run_transcription_job(lib::App& app, TranscriptionState& state, history::HistoryDb& db,
                                           TranscriptionJob job) {
  MU_TRY(const std::unique_ptr<JobClaim> claim, claim_job_id(state, job.job_id));
  return run_claimed_job(app, *claim, db, std::move(job));
}

Result<CompletedJob> run_claimed_job(lib::App& app, const JobClaim& claim, history::HistoryDb& db,
                                     TranscriptionJob job) {
  if (job.initial_prompt) job.initial_prompt = prompt_end(std::move(*job.initial_prompt));
  const bool ephemeral = job.ephemeral;
  const bool detect_speakers =
      job.auto_detect_speakers && !ephemeral && job.source_type != common::SourceType::Microphone;
  MU_CHECK(check_model(job.model));
  const float threshold = no_speech_threshold(job.sensitivity);

  // A cancel reaches the model run and speaker detection, the programs they run included.
  Result<RunResult> run = run_model(app, job, threshold, claim.flag());
  std::optional<SpeakerLabels> speakers;
  if (run && detect_speakers) {
    MU_TRY(const auto detection, detect(app, job, *run, claim.flag()));
    speakers = choose_speakers(*run, detection);
  }
  if (!run) return fail(run.error());

  if (ephemeral) {
    common::remove_quietly(job.path);
    return CompletedJob{job.job_id, std::move(run->segments), std::move(run->detected_language)};
  }
  MU_CHECK(save(db, job, *run, speakers));
  return CompletedJob{job.job_id, std::move(run->segments), std::move(run->detected_language)};
}

}  // namespace transcription
