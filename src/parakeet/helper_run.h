#pragma once
// Runs the shipped program murmelo-parakeet-helper on one WAV file and returns what it printed.
#include <filesystem>
#include <string>

#include "common/process.h"
#include "common/result.h"
#include "model_manager/catalogue.h"

namespace parakeet {

inline constexpr const char* kHelperProgram = "murmelo-parakeet-helper";

struct HelperRequest {
  model_manager::ParakeetVariant variant = model_manager::ParakeetVariant::V0_6bV3;
  std::filesystem::path model_dir;
  std::filesystem::path wav_path;
  std::string language;  // as the job has it: "auto" or a code
};

// The helper's standard output when it exits with 0; every other outcome is an error text that
// says which step failed ("native Parakeet transcription failed: " and the helper's own words for
// a failed run). Setting `cancel` ends the helper (common::run_process).
common::Result<std::string> run_helper(const HelperRequest& request, const common::CancelFlag& cancel = {});

// Looks the helper up beside the main executable and runs it to its end, or until `cancel` is set.
common::Result<common::ProcessOutput> run_helper_sidecar(const std::string& model_id, const std::string& model_dir,
                                                         const std::string& wav_path, const std::string& language,
                                                         const common::CancelFlag& cancel = {});

}  // namespace parakeet
