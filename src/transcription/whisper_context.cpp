/*
 * Opens a whisper model and ties its lifetime to a smart pointer. The steps build on each other:
 * the library's function table comes first, then the log callbacks set through it, then the CPU
 * backend, then the check of the model file, and last the open itself. Errors of the first steps
 * are passed on as they are, while a refused or unreadable model becomes one short text, with the
 * reason in the log where there is one.
 */
#include "transcription/whisper_context.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "common/ggml_backends.h"
#include "common/log.h"
#include "common/process.h"
#include "transcription/model_check.h"
#include "transcription/whisper_library.h"

namespace transcription {

namespace {

void discard_log(ggml_log_level, const char*, void*) {}

constexpr const char* kModelLoadFailed = "model load failed";

}  // namespace

void WhisperContextFree::operator()(whisper_context* context) const {
  if (context != nullptr) whisper().free(context);
}

void silence_whisper_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper().log_set(discard_log, nullptr);
    whisper().ggml.log_set(discard_log, nullptr);
  });
}

common::Status load_whisper_backends() {
  // Held until this returns, so open_context_with has to take the lock again for the open itself.
  const auto lock = common::lock_ggml_registry();
  MU_TRY(const auto folder, common::program_dir());
  return common::load_ggml_cpu_backend(folder);
}

common::Result<WhisperCtx> open_context_with(const std::string& model_path, bool use_gpu) {
  // The path goes to whisper.cpp as a C string, which would end at the NUL and name a different
  // file.
  if (const auto nul = model_path.find('\0'); nul != std::string::npos) {
    return common::fail("model path NUL: nul byte found in provided data at position: " + std::to_string(nul));
  }
  MU_CHECK(load_whisper());
  silence_whisper_logs();
  MU_CHECK(load_whisper_backends());
  if (const auto checked = check_model_file(model_path); !checked) {
    common::log("transcription", "model " + model_path + " refused: " + checked.error());
    return common::fail(kModelLoadFailed);
  }
  whisper_context_params params = whisper().context_default_params();
  params.use_gpu = use_gpu;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  try {
    const auto lock = common::lock_ggml_registry();  // whisper.cpp walks the devices while it opens the model
    WhisperCtx context(whisper().init_from_file_with_params(model_path.c_str(), params));
    if (!context) return common::fail(kModelLoadFailed);
    return context;
  } catch (const std::exception& error) {
    common::log("transcription", "model " + model_path + ": " + error.what());
    return common::fail(kModelLoadFailed);
  } catch (...) {
    return common::fail(kModelLoadFailed);
  }
}

}  // namespace transcription
