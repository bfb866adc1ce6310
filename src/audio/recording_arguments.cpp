#include "audio/recording_arguments.h"

namespace audio {

// Takes the recording's bytes and extension from the call's arguments, moving both into the
// returned struct.
common::Result<RecordingArguments> read_recording_arguments(lib::Args& args) {
  MU_TRY(std::vector<std::uint8_t> bytes, args.byte_array("bytes"));
  MU_TRY(std::string ext, args.string("ext"));
  return RecordingArguments{std::move(bytes), std::move(ext)};
}

}  // namespace audio
