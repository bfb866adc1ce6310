#pragma once
// Media decoding for the engines: any audio or video file as one channel of 32-bit float samples
// at 16,000 samples per second (full scale 1.0, not clamped), the whole file in time order.
//
// Two routes, chosen by the file's extension:
// - aac, aif, aiff, caf, m4a, mov, mp4 go through the decode helper; its 16-bit mono WAV is kept
//   in the decode cache ("native-decodes" under the data root, one file per media cache key) and
//   read back, so later uses of the same unchanged file (another model, speaker detection) skip
//   the decode;
// - every other file goes through ffmpeg, which writes raw samples to its standard output;
//   nothing is cached.
// There is no fallback from one route to the other.
#include <filesystem>
#include <string>
#include <vector>

#include "audio/media_tools.h"
#include "common/cancel_flag.h"
#include "common/result.h"

namespace lib {
class App;
}

namespace audio {

// The whole file as mono 16 kHz float samples, or one error text. Blocks until the child program
// has exited and the samples are read, so call it from a blocking-pool thread, never from the
// event loop. Any number of decodes may run at once. The data root and the program folder are
// process-wide, so no application handle is needed.
//
// The file is opened once (common::open_user_file): a relative path, and anything that is there
// but is not a regular file (a FIFO, a device, a folder), are refused before a child starts, and
// the child reads the file that was opened. Setting `cancel` ends the child program
// (common::run_process) and the decode fails with "cancelled".
common::Result<std::vector<float>> decode_to_mono_16k(const std::string& path, const common::CancelFlag& cancel = {});

// The same, for callers that hold the application handle.
inline common::Result<std::vector<float>> decode_to_mono_16k(lib::App& /*app*/, const std::string& path,
                                                             const common::CancelFlag& cancel = {}) {
  return decode_to_mono_16k(path, cancel);
}

// True when the file takes the decode-helper route: its final component's extension (after the
// last full stop, not a leading one) is aac, aif, aiff, caf, m4a, mov or mp4 in any ASCII case.
bool prefers_native_avfoundation_decode(const std::string& path);

// A regular file (symbolic links followed) of more than zero bytes.
bool has_nonempty_file(const std::filesystem::path& path);

// The helper route's decode step: runs the decode helper at 16 kHz mono into a temporary file
// beside `cache_file` and renames it into place only after a complete, non-empty decode, so the
// cache name never holds a half-written file.
common::Status ensure_native_decode_cache_sync(const MediaInput& input, const std::filesystem::path& cache_file,
                                               const common::CancelFlag& cancel = {});

}  // namespace audio
