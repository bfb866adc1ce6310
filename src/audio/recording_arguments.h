#pragma once
// The arguments of save_recording. A recording arrives as a JSON array of byte values (about 3.5
// bytes of text per byte of audio), parsed once by the bridge; the rejections are the dispatcher's
// own texts.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/args.h"

namespace audio {

struct RecordingArguments {
  std::vector<std::uint8_t> bytes;
  std::string ext;
};

// Reads `bytes` (each element 0 to 255) and then `ext` (a string), in that order, so the first
// argument that cannot be read decides the rejection.
common::Result<RecordingArguments> read_recording_arguments(lib::Args& args);

}  // namespace audio
