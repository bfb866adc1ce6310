#pragma once
// One whisper.cpp context, opened after the model file passed its structural check, freed when
// the owner goes. whisper.cpp's own logging is silenced: its messages are not ours to print.
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"

struct whisper_context;

namespace transcription {

struct WhisperContextFree {
  void operator()(whisper_context* context) const;
};
using WhisperCtx = std::unique_ptr<whisper_context, WhisperContextFree>;

// Opens the model at `model_path` after load_whisper_backends; "model load failed" when the file
// fails the check or whisper.cpp refuses it. The check's reason goes to standard error.
common::Result<WhisperCtx> open_context_with(const std::string& model_path, bool use_gpu);

// Loads ggml's CPU backend from the program's folder (common::program_dir()) once per process:
// the libggml-cpu-<variant>.so this CPU runs best; libwhisper loads none itself. The GPU backend
// is left to find_gpu_device. Without a usable CPU backend the error names the folder, and a later
// call looks again.
common::Status load_whisper_backends();

// Routes whisper.cpp's and ggml's log lines to nowhere; idempotent. Only after load_whisper() succeeded.
void silence_whisper_logs();

}  // namespace transcription
