#pragma once
// Runs the programs shipped beside the main executable that work on media: the decode helper,
// ffmpeg and ffprobe. Every run follows the shared rules of common::run_process: separate
// arguments, piped streams, both outputs collected, exit code 0 as the only success.
//
// A program never opens the user's path itself: it gets the file already opened and checked
// (common::open_user_file) as an inherited descriptor, so a path that names something else by the
// time the program starts (a FIFO, which would hold it for ever) cannot reach it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/process.h"
#include "common/result.h"

namespace audio {

inline constexpr const char* kDecodeHelperName = "murmelo-decode-helper";

// A media file opened once, and the path the caller named it by, for messages.
struct MediaInput {
  std::string path;
  common::OpenFile file;
};

// Opens `path` for the programs (common::open_user_file); its errors unchanged.
common::Result<MediaInput> open_media(const std::string& path);

// True when `text` is valid UTF-8.
bool is_valid_utf8(const std::string& text);

// Decodes `input` with the decode helper into a 16-bit WAV at `output` (rate in Hz, 1 or 2
// channels). On failure the output file is deleted: "native decode failed: " + the helper's
// detail, or the lookup and start failures.
common::Status run_native_decode_to_file(const MediaInput& input, const std::filesystem::path& output,
                                         std::uint32_t sample_rate, std::uint16_t channels,
                                         const common::CancelFlag& cancel = {});

// Runs ffmpeg to decode `input` to raw mono 16 kHz 32-bit float samples, handing standard output
// to `on_output` as it arrives.
common::Status run_ffmpeg(const MediaInput& input, const common::OutputSink& on_output,
                          const common::CancelFlag& cancel = {});

// Runs ffmpeg with `extra_arguments` between the input and `output`; ffmpeg picks the container
// from the output's extension and may replace an existing file.
common::Status run_ffmpeg_to_file(const MediaInput& input, const std::vector<std::string>& extra_arguments,
                                  const std::filesystem::path& output);

// Runs ffprobe for the codecs of every stream: the JSON text it printed, or why it failed
// ("ffprobe " + how it failed and what it said).
common::Result<std::string> run_ffprobe(const MediaInput& input);

}  // namespace audio
