#pragma once
// The Parakeet runner: one model run of a transcription job through the helper program. The media
// is decoded here, written as a private 16-bit WAV file in the temporary folder, transcribed by
// murmelo-parakeet-helper, and its timed words grouped into segments. Progress goes out at five
// fixed steps (0, 12, 24, 48, 100); the cancel flag is looked at between the steps.
#include <filesystem>
#include <string>

#include "common/model_run.h"
#include "common/result.h"
#include "lib/app.h"
#include "model_manager/catalogue.h"

namespace parakeet {

struct RunRequest {
  std::string job_id;
  std::string media_path;
  model_manager::ParakeetVariant variant = model_manager::ParakeetVariant::V0_6bV3;
  std::string language;  // handed to the helper as given
  common::CancelFlag cancel;
  // Where the WAV file for the helper goes; empty: the system's temporary folder, looked up only
  // when the file is made.
  std::filesystem::path temp_folder;
};

// Blocking: call it from the job's own thread. The WAV file is gone when it returns, whatever happened.
// Setting the cancel flag also ends a running decode or helper program: the run ends with "cancelled".
common::Result<common::ModelRunResult> run_blocking(lib::App& app, const RunRequest& request);

}  // namespace parakeet
