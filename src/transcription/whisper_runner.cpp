/*
 * Runs one transcription from start to end on the calling thread: decode the media, check the
 * samples, open the model on the GPU or the CPU, run whisper.cpp, and turn its segments and tokens
 * into the program's own records. Two atomics link the run to other threads: the progress value,
 * written by whisper.cpp's callback and shared with the ticker, and the job's cancel flag, which
 * the abort callback polls. The flag is also read between the long steps. A cancelled job answers
 * the cancel text rather than the error that the abort caused.
 */
#include "transcription/whisper_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "common/json.h"
#include "common/log.h"
#include "common/unicode.h"
#include "transcription/audio_source.h"
#include "transcription/gpu_device.h"
#include "transcription/progress_ticker.h"
#include "transcription/segment_text.h"
#include "transcription/whisper_context.h"
#include "transcription/whisper_library.h"

namespace transcription {

using common::fail;
using common::Result;

namespace {

constexpr std::size_t kSampleRate = 16000;
constexpr std::size_t kMinSamples = 1600;  // 0.1 s

// An event is a side matter here: when emitting throws, the run goes on and its result is kept.
void emit_quietly(lib::App& app, std::string_view event, const common::Json& payload) {
  try {
    app.emit(event, payload);
  } catch (...) {
  }
}

// Yields samples the model step can take without further checks: 1600 pass the length test, 1599
// fail it, and an empty decode fails it too. The decoded length is logged before the tests, so a
// refused file leaves its sample count behind.
Result<std::vector<float>> decode_checked(lib::App& app, const WhisperRunRequest& request) {
  MU_TRY(std::vector<float> samples, decode_audio(app, request.media_path, request.cancel));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(static_cast<float>(samples.size()) / 16000.0f));
  common::log("transcription", "decoded " + std::to_string(samples.size()) + " samples (" + seconds + "s) from " +
                                   request.media_path.string());
  if (samples.size() < kMinSamples) return fail("Audio too short — at least 0.1 seconds required");
  if (!std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); })) {
    return fail("Audio decode produced invalid samples (NaN/Inf)");
  }
  // whisper_full takes the sample count as an int, and transcribe casts to it relying on this
  // limit, which is about 37 hours of audio.
  if (samples.size() > static_cast<std::size_t>(INT32_MAX)) return fail("Audio too long for one run");
  return samples;
}

// The GPU first unless the job asks for the CPU. No GPU device counts as a failed GPU open: it is
// announced, like any other, and the run goes on on the CPU. GPU mode "cpu" never loads the GPU
// backend.
Result<WhisperCtx> open_model(lib::App& app, const WhisperRunRequest& request) {
  // Has to come before silence_whisper_logs, which sets its callbacks through the loaded table.
  MU_CHECK(load_whisper());
  const std::string path = request.model_path.string();
  if (request.gpu_mode == GpuMode::Cpu) return open_context_with(path, false);
  silence_whisper_logs();  // ggml speaks while it loads the GPU backend
  const auto device = find_gpu_device();
  if (!device) {
    common::log("transcription", "no GPU, running on the CPU: " + device.error());
  } else if (auto context = open_context_with(path, true)) {
    common::log("transcription", "running on the GPU " + device->name + " (" + device->description + ")");
    record_gpu_use(*device);
    return context;
  } else {
    common::log("transcription", "the model did not open on the GPU " + device->name + ", running on the CPU");
  }
  // Reached both when no device was found and when the model did not open on one; either way the
  // record says that no GPU is in use before the CPU is tried.
  record_gpu_use(std::nullopt);
  emit_quietly(app, "transcription:gpuFallback", nullptr);
  return open_context_with(path, false);
}

// A NUL-terminated copy of a text handed to whisper.cpp.
Result<std::string> c_text(const std::string& text) {
  // whisper.cpp reads up to the first NUL, so a text holding one would be cut short without
  // notice. It is refused instead, with the byte position counted from 0.
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    return fail("nul byte found in provided data at position: " + std::to_string(nul));
  }
  return text;
}

// The result borrows its pointers: `language`, `prompt`, `progress` and the request's cancel flag
// must outlive the whisper_full call that uses them. Pass named strings, not temporaries.
whisper_full_params full_params(const WhisperRunRequest& request, const std::string& language,
                                const std::string& prompt, std::atomic<int>* progress) {
  whisper_full_params params = whisper().full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  params.n_threads = 4;
  params.greedy.best_of = 5;
  params.beam_search.beam_size = 5;
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  // Gives the tokens the start and end times that extract_word_spans reads later.
  params.token_timestamps = true;
  params.no_speech_thold = request.no_speech_threshold;
  params.language = language.c_str();
  // Set to true, whisper.cpp would stop after naming the language. Detection as part of a full run
  // comes from the language "auto".
  params.detect_language = false;
  params.initial_prompt = prompt.empty() ? nullptr : prompt.c_str();
  params.carry_initial_prompt = false;
  params.progress_callback = progress_cb;
  params.progress_callback_user_data = progress;
  params.abort_callback = abort_cb;
  // May be null when the request has no flag; abort_cb then answers "go on".
  params.abort_callback_user_data = request.cancel.get();
  params.new_segment_callback = nullptr;
  params.new_segment_callback_user_data = nullptr;
  params.encoder_begin_callback = nullptr;
  params.encoder_begin_callback_user_data = nullptr;
  params.logits_filter_callback = nullptr;
  params.logits_filter_callback_user_data = nullptr;
  return params;
}

// Segment times in milliseconds, kept within the audio: the model may place a timestamp past the
// end of a last window that is shorter than 30 s.
std::int64_t clamp_time(std::int64_t centiseconds, std::int64_t audio_ms) {
  // Centiseconds become milliseconds before the clamp: in audio of 2000 ms, a time of 250 turns
  // into 2500 and is cut to 2000.
  return std::clamp<std::int64_t>(centiseconds * 10, 0, audio_ms);
}

// `segments` and `word_spans` run in parallel: entry i of one belongs to entry i of the other. A
// skipped segment must therefore add to neither, and a kept one adds to both, even when its list
// of words is empty.
RunResult collect_result(whisper_context* context, const std::string& language, std::int64_t audio_ms) {
  RunResult result;
  const int count = whisper().full_n_segments(context);
  for (int index = 0; index < count; ++index) {
    const char* raw = whisper().full_get_segment_text(context, index);
    if (raw == nullptr) continue;
    const std::string converted = common::to_valid_utf8(raw);
    const std::string text(common::trim_unicode(converted));
    if (text.empty() || is_bracketed_only(text)) continue;
    const std::int64_t start = clamp_time(whisper().full_get_segment_t0(context, index), audio_ms);
    const std::int64_t end = clamp_time(whisper().full_get_segment_t1(context, index), audio_ms);
    result.word_spans.push_back(extract_word_spans(context, index, start, end));
    result.segments.push_back(Segment{start, end, text, std::nullopt});
  }
  const int language_id = whisper().full_lang_id(context);
  const char* detected = language_id >= 0 ? whisper().lang_str(language_id) : nullptr;
  // Without a language id or a name for it, the requested language is reported, which may itself
  // be "auto" or empty.
  result.detected_language = detected != nullptr ? detected : language;
  return result;
}

// The model part of the run, from opening the model to the collected result; the ticker runs
// throughout and is joined on every way out.
Result<RunResult> transcribe(lib::App& app, const WhisperRunRequest& request, const std::vector<float>& samples) {
  // Shared between the ticker, which gets its own reference, and whisper.cpp's callback, which
  // gets the bare pointer.
  auto progress = std::make_shared<std::atomic<int>>(0);
  ProgressTicker ticker(app, request.job_id, progress);

  MU_TRY(WhisperCtx context, open_model(app, request));
  const std::string wanted = request.language.empty() || request.language == "auto" ? "auto" : request.language;
  MU_TRY(const std::string language, c_text(wanted));
  MU_TRY(const std::string prompt, c_text(request.initial_prompt));
  const whisper_full_params params = full_params(request, language, prompt, progress.get());
  // Opening a model does not look at the cancel flag, so a cancel made meanwhile is noticed here,
  // before the long run starts.
  if (common::is_cancelled(request.cancel)) return fail(common::kCancelledText);

  int status = 0;
  try {
    status = whisper().full(context.get(), params, samples.data(), static_cast<int>(samples.size()));
  } catch (const std::exception& error) {
    return fail(std::string("transcription: whisper_full failed: ") + error.what());
  }
  ticker.stop();
  // A cancel aborts whisper_full, which then answers an error code of its own: the job was cancelled.
  if (common::is_cancelled(request.cancel)) return fail(common::kCancelledText);
  if (status != 0) return fail("transcription: whisper_full returned " + std::to_string(status));

  // Multiplying before dividing keeps the fraction of a second: 1610 samples give 1610000 / 16000
  // = 100 ms, rounded down, where dividing first would give 0.
  const auto audio_ms = static_cast<std::int64_t>(samples.size() * 1000 / kSampleRate);
  try {
    return collect_result(context.get(), request.language, audio_ms);
  } catch (const std::exception& error) {
    return fail(std::string("transcription: reading the result failed: ") + error.what());
  }
}

}  // namespace

void progress_cb(whisper_context*, whisper_state*, int progress, void* user_data) {
  if (user_data == nullptr) return;
  // Atomic because the ticker may read the value while the model is still running.
  static_cast<std::atomic<int>*>(user_data)->store(std::clamp(progress, 0, 100));
}

// True tells whisper.cpp to stop. The void pointer carries no type, so what full_params stores
// there must point to a std::atomic<bool>.
bool abort_cb(void* user_data) { return user_data != nullptr && static_cast<std::atomic<bool>*>(user_data)->load(); }

std::vector<WordSpan> extract_word_spans(whisper_context* context, int segment, std::int64_t start_ms,
                                         std::int64_t end_ms) {
  // Clamping can leave a segment without length: 250 to 300 centiseconds in audio of 2000 ms
  // becomes 2000 to 2000, and no word fits in it.
  if (start_ms >= end_ms) return {};
  const int count = whisper().full_n_tokens(context, segment);
  // In whisper's vocabulary the text tokens come before end-of-text, so an id from this one upward
  // marks a special token.
  const whisper_token first_special = whisper().token_eot(context);
  std::vector<TokenTiming> tokens;
  // A negative count cast straight to size_t would ask for an enormous reservation.
  tokens.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    const char* text = whisper().full_get_token_text(context, segment, index);
    const whisper_token_data data = whisper().full_get_token_data(context, segment, index);
    // Building a std::string from a null pointer is undefined, so a token without text is passed
    // on as an empty optional and keeps its place and times.
    tokens.push_back(TokenTiming{text != nullptr ? std::optional<std::string>(text) : std::nullopt,
                                 data.id >= first_special, data.t0, data.t1});
  }
  return words_from_tokens(tokens, start_ms, end_ms);
}

// Zero percent is announced before decoding, since the ticker starts only in the model step. The
// cancel check in between spares a cancelled job the opening of the model.
Result<RunResult> run_blocking(lib::App& app, const WhisperRunRequest& request) {
  emit_quietly(app, "transcription:progress", progress_payload(request.job_id, 0));
  MU_TRY(const std::vector<float> samples, decode_checked(app, request));
  if (common::is_cancelled(request.cancel)) return fail(common::kCancelledText);
  return transcribe(app, request, samples);
}

}  // namespace transcription
