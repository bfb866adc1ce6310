/*
 * Builds the command lines for the decode helper, ffmpeg and ffprobe and turns the outcome of a
 * run into a Status or Result. A caller opens the media with open_media and can pass the same
 * MediaInput to several runs. Each run function looks up its program, names the input by
 * common::inherited_file_path() and lets reading attach the open descriptor. Errors carry the
 * stage that failed, and in what a failed program said naming_the_path puts the user's path back.
 */
#include "audio/media_tools.h"

#include "common/json.h"

namespace audio {

using common::fail;
using common::Status;

namespace {

// What a program says about its input names the descriptor it read; the user knows the path.
std::string naming_the_path(const std::string& text, const MediaInput& input) {
  const std::string inherited = common::inherited_file_path();
  std::string named;
  std::size_t from = 0;
  // The search runs over the original text and resumes behind each match, so a path that itself
  // contains the inherited name is not replaced again. Text without a match is returned whole by
  // the last append.
  for (std::size_t at = text.find(inherited); at != std::string::npos; at = text.find(inherited, from)) {
    named.append(text, from, at - from).append(input.path);
    from = at + inherited.size();
  }
  return named.append(text, from);
}

std::string tool_failure(const char* tool, const common::ProcessOutput& output, const MediaInput& input) {
  return std::string(tool) + " exited with " + common::exit_status_text(output) +
         ". stderr: " + naming_the_path(common::trimmed_text(output.standard_error), input);
}

// The run of a program on `input`: its descriptor handed on, and `cancel` watched.
common::RunOptions reading(const MediaInput& input, const common::CancelFlag& cancel = {}) {
  // The options only carry the descriptor and `input` keeps owning it, so `input` must outlive the
  // run.
  common::RunOptions options(cancel);
  options.inherited_file = input.file.fd.fd;
  return options;
}

}  // namespace

common::Result<MediaInput> open_media(const std::string& path) {
  MU_TRY(common::OpenFile file, common::open_user_file(path));
  return MediaInput{path, std::move(file)};
}

// The conversion leaves valid text as it is, so any difference means that something had to be
// replaced.
bool is_valid_utf8(const std::string& text) { return common::to_valid_utf8(text) == text; }

Status run_native_decode_to_file(const MediaInput& input, const std::filesystem::path& output,
                                 std::uint32_t sample_rate, std::uint16_t channels, const common::CancelFlag& cancel) {
  auto program = common::shipped_program(kDecodeHelperName);
  if (!program) return fail("native decode sidecar lookup: " + program.error());
  const std::string output_text = output.string();
  if (!is_valid_utf8(output_text)) return fail("non-utf8 native decode output path");
  auto run = common::run_process(*program,
                                 {"--input", common::inherited_file_path(), "--output", output_text, "--sample-rate",
                                  std::to_string(sample_rate), "--channels", std::to_string(channels)},
                                 reading(input, cancel));
  if (!run) return fail(common::in_context("run native decode helper", run.error()));
  if (run->succeeded()) return {};
  // A helper that ran and failed may have left part of a WAV behind, which must not be taken for a
  // finished one.
  common::remove_quietly(output);
  return fail("native decode failed: " + naming_the_path(common::failure_detail(*run), input));
}

Status run_ffmpeg(const MediaInput& input, const common::OutputSink& on_output, const common::CancelFlag& cancel) {
  auto program = common::shipped_program("ffmpeg");
  if (!program) return fail("ffmpeg sidecar lookup: " + program.error());
  // The final "-" sends the samples to standard output, where `on_output` takes them: 16000
  // samples of 4 bytes make 64000 bytes for one second of sound.
  auto run = common::run_process(*program,
                                 {"-hide_banner", "-loglevel", "error", "-i", common::inherited_file_path(), "-f",
                                  "f32le", "-ac", "1", "-ar", "16000", "-acodec", "pcm_f32le", "-"},
                                 on_output, reading(input, cancel));
  if (!run) return fail(common::in_context("ffmpeg spawn", run.error()));
  if (!run->succeeded()) return fail(tool_failure("ffmpeg", *run, input));
  return {};
}

Status run_ffmpeg_to_file(const MediaInput& input, const std::vector<std::string>& extra_arguments,
                          const std::filesystem::path& output) {
  auto program = common::shipped_program("ffmpeg");
  if (!program) return fail("ffmpeg sidecar lookup: " + program.error());
  const std::string output_text = output.string();
  if (!is_valid_utf8(output_text)) return fail("non-utf8 preview output path");
  std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-y", "-i", common::inherited_file_path()};
  // ffmpeg applies options to the next file named, so these must stand after the input and before
  // the output to act on the output. The -y above lets it overwrite without asking.
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  arguments.push_back(output_text);
  auto run = common::run_process(*program, arguments, reading(input));
  if (!run) return fail(common::in_context("ffmpeg spawn", run.error()));
  if (!run->succeeded()) return fail(tool_failure("ffmpeg", *run, input));
  return {};
}

common::Result<std::string> run_ffprobe(const MediaInput& input) {
  auto program = common::shipped_program("ffprobe");
  if (!program) return fail("ffprobe sidecar lookup: " + program.error());
  auto run = common::run_process(*program,
                                 {"-v", "error", "-print_format", "json", "-show_entries",
                                  "stream=codec_type,codec_name", "-show_streams", common::inherited_file_path()},
                                 reading(input));
  if (!run) return fail(common::in_context("ffprobe spawn", run.error()));
  if (!run->succeeded()) return fail(tool_failure("ffprobe", *run, input));
  // The text is a member of `run`, so a plain return would copy it.
  return std::move(run->standard_output);
}

}  // namespace audio
