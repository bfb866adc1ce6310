#pragma once
// The whisper runner: one model run of a transcription job inside this process.
#include <filesystem>
#include <string>

#include "common/result.h"
#include "lib/app.h"
#include "transcription/types.h"

struct whisper_context;
struct whisper_state;

namespace transcription {

struct WhisperRunRequest {
  std::string job_id;
  std::filesystem::path media_path;
  std::filesystem::path model_path;
  std::string language;        // "" or "auto" lets the model detect it
  std::string initial_prompt;  // "" for none
  GpuMode gpu_mode = GpuMode::Gpu;
  float no_speech_threshold = 0.45f;
  CancelFlag cancel;
};

// Decodes the media, transcribes it and returns its segments, words and language. Blocking;
// emits "transcription:progress" every 500 ms while the model loads and runs.
common::Result<RunResult> run_blocking(lib::App& app, const WhisperRunRequest& request);

// whisper.cpp's callbacks: the progress value (clamped to 0..100) and the job's cancel flag.
void progress_cb(whisper_context* context, whisper_state* state, int progress, void* user_data);
bool abort_cb(void* user_data);

// The words of segment `segment` of a finished run, timed within [start_ms, end_ms].
std::vector<WordSpan> extract_word_spans(whisper_context* context, int segment, std::int64_t start_ms,
                                         std::int64_t end_ms);

}  // namespace transcription
