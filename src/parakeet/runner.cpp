/*
 * Carries one transcription from media file to timed segments. The media is decoded to samples,
 * which are checked and written to a WAV file for the helper, whose reply is parsed and grouped.
 * Each stage returns its error at once, so later stages and their progress events are skipped. The
 * WAV object must outlive the helper run, since the helper gets only its path.
 */
#include "parakeet/runner.h"

#include <cmath>
#include <exception>
#include <span>

#include "audio/decode.h"
#include "audio/pcm16_wav.h"
#include "common/os_error.h"
#include "model_manager/paths.h"
#include "parakeet/helper_reply.h"
#include "parakeet/helper_run.h"
#include "parakeet/word_grouping.h"

namespace parakeet {

namespace {

using common::fail;
using common::Result;

constexpr std::size_t kMinSamples = 1600;  // 0.1 s at 16 kHz

void emit_progress(lib::App& app, const std::string& job_id, std::uint32_t percent) {
  common::Json payload = common::Json::object();
  payload["jobId"] = job_id;
  payload["percent"] = percent;
  try {
    app.emit("transcription:progress", payload);
  } catch (const std::exception&) {
    // A window that cannot take the event changes nothing about the run.
  }
}

// 1599 samples are refused and 1600 pass, and an empty decode fails the same test. A single NaN or
// infinity rejects the whole audio, before anything is converted to 16-bit values.
common::Status check_samples(const std::vector<float>& samples) {
  if (samples.size() < kMinSamples) return fail("Audio too short \u2014 at least 0.1 seconds required");
  for (const float sample : samples) {
    if (!std::isfinite(sample)) return fail("Audio decode produced invalid samples (NaN/Inf)");
  }
  return {};
}

// A chosen folder is returned unchecked, so a missing one shows up as an error when the WAV file
// is created. The error_code overload keeps a failed lookup from throwing.
Result<std::filesystem::path> wav_folder(const std::filesystem::path& chosen) {
  if (!chosen.empty()) return chosen;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return fail(common::os_error_text(error));
  return folder;
}

Result<audio::Pcm16Wav> write_wav(const std::filesystem::path& chosen_folder, std::span<const float> samples) {
  auto folder = wav_folder(chosen_folder);
  if (!folder) return fail("create Parakeet wav: " + folder.error());
  auto wav = audio::Pcm16Wav::create({.folder = *folder, .name_prefix = "murmelo-parakeet-"});
  if (!wav) return fail("create Parakeet wav: " + wav.error());
  if (auto written = wav->append(samples); !written) return fail("write Parakeet wav: " + written.error());
  if (auto finished = wav->finish(); !finished) return fail("finalize Parakeet wav: " + finished.error());
  // Moves the file object out of the result, so the caller decides how long the file lives.
  return std::move(*wav);
}

Result<common::ModelRunResult> read_reply(const std::string& output) {
  auto reply = parse_helper_response(output);
  if (!reply) return fail("parse Parakeet helper response: " + reply.error());
  // Unusable words are dropped before grouping, so their times cannot cause or prevent a cut.
  // Entry i of the word lists belongs to segment i.
  GroupedWords grouped = group_words_into_segments(usable_words(reply->word_spans));
  return common::ModelRunResult{std::move(grouped.segments), std::move(grouped.word_lists),
                                std::move(reply->detected_language)};
}

}  // namespace

Result<common::ModelRunResult> run_blocking(lib::App& app, const RunRequest& request) {
  emit_progress(app, request.job_id, 0);
  MU_TRY(const std::vector<float> samples, audio::decode_to_mono_16k(app, request.media_path, request.cancel));
  emit_progress(app, request.job_id, 12);
  MU_TRY(const std::filesystem::path model_dir, model_manager::parakeet_dir_for(request.variant));
  MU_CHECK(check_samples(samples));
  // Caught here, a cancel saves writing the WAV file; the next check saves starting the helper.
  if (common::is_cancelled(request.cancel)) return fail(common::kCancelledText);
  emit_progress(app, request.job_id, 24);

  // Removed when this function returns, on every path.
  MU_TRY(const audio::Pcm16Wav wav, write_wav(request.temp_folder, samples));
  if (common::is_cancelled(request.cancel)) return fail(common::kCancelledText);
  emit_progress(app, request.job_id, 48);
  auto output = run_helper({request.variant, model_dir, wav.path(), request.language}, request.cancel);
  if (!output) return fail(output.error());
  MU_TRY(common::ModelRunResult result, read_reply(*output));
  // A cancel that arrives after the helper has finished still wins: the finished transcript is
  // dropped and 100 is not sent.
  if (common::is_cancelled(request.cancel)) return fail(common::kCancelledText);
  emit_progress(app, request.job_id, 100);
  return result;
}

}  // namespace parakeet
