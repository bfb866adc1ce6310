#include "audio/media_tools.h"

#include "common/files.h"
#include "common/json.h"

namespace audio {

using common::fail;
using common::Status;

namespace {

std::string ffmpeg_failure(const common::ProcessOutput& output) {
  return "ffmpeg exited with " + common::exit_status_text(output) +
         ". stderr: " + common::trimmed_text(output.standard_error);
}

}  // namespace

std::string media_tool_input(const std::string& path_text) {
  if (!path_text.empty() && path_text.front() == '/') return path_text;
  return "file:" + path_text;
}

bool is_valid_utf8(const std::string& text) { return common::to_valid_utf8(text) == text; }

Status run_native_decode_to_file(const std::string& input_path, const std::filesystem::path& output,
                                 std::uint32_t sample_rate, std::uint16_t channels, const common::CancelFlag& cancel) {
  auto program = common::shipped_program(kDecodeHelperName);
  if (!program) return fail("native decode sidecar lookup: " + program.error());
  const std::string output_text = output.string();
  if (!is_valid_utf8(output_text)) return fail("non-utf8 native decode output path");
  auto run = common::run_process(*program,
                                 {"--input", input_path, "--output", output_text, "--sample-rate",
                                  std::to_string(sample_rate), "--channels", std::to_string(channels)},
                                 cancel);
  if (!run) return fail(common::in_context("run native decode helper", run.error()));
  if (run->succeeded()) return {};
  common::remove_quietly(output);
  return fail("native decode failed: " + common::failure_detail(*run));
}

Status run_ffmpeg(const std::string& input_path, const common::OutputSink& on_output,
                  const common::CancelFlag& cancel) {
  auto program = common::shipped_program("ffmpeg");
  if (!program) return fail("ffmpeg sidecar lookup: " + program.error());
  auto run = common::run_process(*program,
                                 {"-hide_banner", "-loglevel", "error", "-i", media_tool_input(input_path), "-f",
                                  "f32le", "-ac", "1", "-ar", "16000", "-acodec", "pcm_f32le", "-"},
                                 on_output, cancel);
  if (!run) return fail(common::in_context("ffmpeg spawn", run.error()));
  if (!run->succeeded()) return fail(ffmpeg_failure(*run));
  return {};
}

Status run_ffmpeg_to_file(const std::string& input_path, const std::vector<std::string>& extra_arguments,
                          const std::filesystem::path& output) {
  auto program = common::shipped_program("ffmpeg");
  if (!program) return fail("ffmpeg sidecar lookup: " + program.error());
  const std::string output_text = output.string();
  if (!is_valid_utf8(output_text)) return fail("non-utf8 preview output path");
  std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-y", "-i", media_tool_input(input_path)};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  arguments.push_back(output_text);
  auto run = common::run_process(*program, arguments);
  if (!run) return fail(common::in_context("ffmpeg spawn", run.error()));
  if (!run->succeeded()) return fail(ffmpeg_failure(*run));
  return {};
}

std::optional<std::string> run_ffprobe(const std::string& input_path) {
  auto program = common::shipped_program("ffprobe");
  if (!program) return std::nullopt;
  auto run =
      common::run_process(*program, {"-v", "error", "-print_format", "json", "-show_entries",
                                     "stream=codec_type,codec_name", "-show_streams", media_tool_input(input_path)});
  if (!run || !run->succeeded()) return std::nullopt;
  return std::move(run->standard_output);
}

}  // namespace audio
