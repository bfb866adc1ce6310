#pragma once
// Runs the programs shipped beside the main executable that work on media: the decode helper,
// ffmpeg and ffprobe. Every run follows the shared rules of common::run_process: separate
// arguments, piped streams, both outputs collected, exit code 0 as the only success.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/process.h"
#include "common/result.h"

namespace audio {

inline constexpr const char* kDecodeHelperName = "murmelo-decode-helper";

// The input argument for ffmpeg and ffprobe: a path that does not start with "/" is given as
// "file:" + path, so a relative name can never be taken for a URL, a protocol or an option.
std::string media_tool_input(const std::string& path_text);

// True when `text` is valid UTF-8.
bool is_valid_utf8(const std::string& text);

// Decodes `input_path` with the decode helper into a 16-bit WAV at `output` (rate in Hz, 1 or 2
// channels). On failure the output file is deleted: "native decode failed: " + the helper's
// detail, or the lookup and start failures.
common::Status run_native_decode_to_file(const std::string& input_path, const std::filesystem::path& output,
                                         std::uint32_t sample_rate, std::uint16_t channels,
                                         const common::CancelFlag& cancel = {});

// Runs ffmpeg to decode `input_path` to raw mono 16 kHz 32-bit float samples, handing standard
// output to `on_output` as it arrives.
common::Status run_ffmpeg(const std::string& input_path, const common::OutputSink& on_output,
                          const common::CancelFlag& cancel = {});

// Runs ffmpeg with `extra_arguments` between the input and `output`; ffmpeg picks the container
// from the output's extension and may replace an existing file.
common::Status run_ffmpeg_to_file(const std::string& input_path, const std::vector<std::string>& extra_arguments,
                                  const std::filesystem::path& output);

// Runs ffprobe for the codecs of every stream; the JSON text it printed, or nothing when the
// lookup, the start or the run failed (the one caller treats every failure alike).
std::optional<std::string> run_ffprobe(const std::string& input_path);

}  // namespace audio
