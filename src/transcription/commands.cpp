#include "transcription/commands.h"

#include <exception>

#include "common/unicode.h"
#include "lib/dispatcher.h"
#include "transcription/gpu_device.h"
#include "transcription/job.h"

namespace transcription {

using common::Json;
using common::Result;

namespace {

void emit_quietly(lib::App& app, std::string_view event, const Json& payload) {
  try {
    app.emit(event, payload);
  } catch (...) {
  }
}

// The page's optional source type: one of the four names, or none for a file.
Result<common::SourceType> source_type_from(lib::Args& args) {
  MU_TRY(const std::optional<std::string> name, args.optional_string("sourceType"));
  if (!name) return common::SourceType::File;
  if (const auto type = common::parse_source_type(*name)) return *type;
  return common::fail(args.invalid("sourceType", "unknown variant `" + common::excerpt(*name) + "`, expected one of " +
                                                     std::string(common::source_type_names())));
}

Result<TranscriptionJob> job_from_args(lib::Args& args) {
  TranscriptionJob job;
  MU_TRY(job.job_id, args.string("jobId"));
  MU_TRY(job.path, args.path("path"));
  MU_TRY(job.model, args.string("model"));
  MU_TRY(job.language, args.string("language"));
  MU_TRY(job.initial_prompt, args.optional_string("initialPrompt"));
  MU_TRY(const std::optional<std::string> sensitivity, args.optional_string("sensitivity"));
  job.sensitivity = parse_sensitivity(sensitivity);
  MU_TRY(job.source_type, source_type_from(args));
  MU_TRY(job.source_url, args.optional_string("sourceUrl"));
  MU_TRY(const std::optional<std::string> gpu_mode, args.optional_string("gpuMode"));
  job.gpu_mode = parse_gpu_mode(gpu_mode);
  MU_TRY(const std::optional<bool> speakers, args.optional_boolean("autoDetectSpeakers"));
  job.auto_detect_speakers = speakers.value_or(false);
  MU_TRY(job.expected_speakers, args.optional_u8("expectedSpeakers"));
  // Read so a wrong type is still refused, then dropped: an ephemeral job deletes its media file,
  // and the page must not be able to have any file it names deleted. Only dictation makes
  // ephemeral jobs, by calling the job directly.
  MU_TRY(const std::optional<bool> ephemeral, args.optional_boolean("ephemeral"));
  (void)ephemeral;
  job.ephemeral = false;
  return job;
}

}  // namespace

Result<Json> start_transcription(lib::App& app, std::unique_ptr<JobClaim> claim, history::HistoryDb& db,
                                 TranscriptionJob job) {
  const std::string job_id = job.job_id;
  // Every job ends with exactly one event, even one that fails in an unforeseen way.
  Result<CompletedJob> completed = common::fail("not run");
  try {
    completed = run_claimed_job(app, *claim, db, std::move(job));
  } catch (const std::exception& error) {
    completed = common::fail(std::string("transcription failed: ") + error.what());
  }
  claim.reset();  // the id is free again once the job is over
  if (!completed) {
    emit_quietly(app, "transcription:error", error_payload({job_id, completed.error()}));
    return common::fail(completed.error());
  }
  emit_quietly(app, "transcription:done", done_payload(*completed));
  return nullptr;
}

void cancel_transcription(TranscriptionState& state, const std::string& job_id) {
  std::lock_guard lock(state.mutex);
  if (const auto found = state.jobs.find(job_id); found != state.jobs.end()) found->second->store(true);
}

Json gpu_status() {
  const GpuUse use = last_gpu_use();
  Json last_run = nullptr;
  if (use.tried) last_run = Json{{"device", use.device ? Json(use.device->description) : Json(nullptr)}};
  return Json{{"backend", gpu_backend_built() ? Json("Vulkan") : Json(nullptr)}, {"lastRun", last_run}};
}

void register_commands(lib::CommandTable& table) {
  // The job's id is claimed on the event loop, before the job's task starts: a cancel sent right
  // after the start finds the job, and a second job under a running id is refused.
  table.add_in_two_steps("start_transcription", [](lib::Call& call) -> Result<lib::Task> {
    MU_TRY(auto state, call.managed<TranscriptionState>("state"));
    MU_TRY(auto db, call.managed<history::HistoryDb>("db"));
    MU_TRY(TranscriptionJob job, job_from_args(call.args));
    MU_TRY(std::unique_ptr<JobClaim> claim, claim_job_id(*state, job.job_id));
    // Shared by every copy of the task; the one run takes it.
    auto held = std::make_shared<std::unique_ptr<JobClaim>>(std::move(claim));
    return lib::Task([&app = call.app, db, held, job = std::move(job)]() mutable {
      return start_transcription(app, std::move(*held), *db, std::move(job));
    });
  });
  table.add("get_gpu_status", lib::Mode::Sync, [](lib::Call&) -> Result<Json> { return gpu_status(); });
  table.add("cancel_transcription", lib::Mode::Sync, [](lib::Call& call) -> Result<Json> {
    MU_TRY(auto state, call.managed<TranscriptionState>("state"));
    MU_TRY(const std::string job_id, call.args.string("jobId"));
    cancel_transcription(*state, job_id);
    return nullptr;
  });
}

}  // namespace transcription
