/*
 * Checks the request's paths, runs the helper program with them as arguments, and returns its
 * output only after a successful exit and a UTF-8 check.
 */
#include "parakeet/helper_run.h"

#include "common/unicode.h"

namespace parakeet {

namespace {

// The caller supplies the error text, so the message says which of the two paths was refused. Both
// are checked before any process starts.
common::Result<std::string> utf8_text(const std::filesystem::path& path, const char* error_text) {
  std::string text = path.string();
  if (common::first_invalid_utf8(text)) return common::fail(error_text);
  return text;
}

}  // namespace

common::Result<common::ProcessOutput> run_helper_sidecar(const std::string& model_id, const std::string& model_dir,
                                                         const std::string& wav_path, const std::string& language,
                                                         const common::CancelFlag& cancel) {
  auto program = common::shipped_program(kHelperProgram);
  if (!program) return common::fail("Parakeet sidecar lookup: " + program.error());
  auto output = common::run_process(
      *program, {"--model-id", model_id, "--model-dir", model_dir, "--audio-path", wav_path, "--language", language},
      cancel);
  // An error here means that the run itself failed. A helper that ran and exited with a failure
  // still comes back as output, and run_helper() judges it.
  if (!output) return common::fail(common::in_context("run Parakeet sidecar", output.error()));
  return output;
}

common::Result<std::string> run_helper(const HelperRequest& request, const common::CancelFlag& cancel) {
  MU_TRY(const std::string model_dir, utf8_text(request.model_dir, "Parakeet model directory is not valid UTF-8"));
  MU_TRY(const std::string wav_path, utf8_text(request.wav_path, "Parakeet audio path is not valid UTF-8"));
  const std::string model_id(model_manager::parakeet_id(request.variant));
  MU_TRY(common::ProcessOutput output, run_helper_sidecar(model_id, model_dir, wav_path, request.language, cancel));
  // The exit state is looked at before the encoding, so a failed run is reported with its own
  // detail even if its output is not valid UTF-8.
  if (!output.succeeded())
    return common::fail("native Parakeet transcription failed: " + common::failure_detail(output));
  if (const auto invalid = common::first_invalid_utf8(output.standard_output)) {
    return common::fail("decode Parakeet helper output: invalid utf-8 sequence at byte " + std::to_string(*invalid));
  }
  // The explicit move is needed because a member of a local variable is not moved automatically on
  // return.
  return std::move(output.standard_output);
}

}  // namespace parakeet
