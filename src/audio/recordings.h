#pragma once
// Voice notes the page recorded itself, and the facts of a media file for the file-ready panel.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace audio {

// Stores `bytes` as a new file "voice-note-<unix ms><suffix>.<ending>" in "recordings" under the
// data root and answers its full path. The ending is the part of `ext` after its last "/", so the
// file always lands directly in "recordings"; the suffix is "" or "-1" to "-31", the first name not
// yet taken (files are created exclusively, never replaced). An `ext` holding a NUL byte is
// refused ("path contains a NUL byte") before anything is created. An "m4a" or "mp4" recording is
// stored without the fragment headers that no data follows (see without_headers_lacking_data) and
// then rewritten as a plain (unfragmented) MP4 by a stream copy with ffmpeg; this blocks on the
// child process, so the command runs off the event loop.
common::Result<std::string> save_recording(const std::vector<std::uint8_t>& bytes, const std::string& ext);

// FileMeta of a regular file (symbolic links followed): {path, name, size_bytes, modified_unix_sec}
// with the keys in this order; modified_unix_sec is null for a time before 1970.
common::Result<common::Json> get_file_meta(const std::string& path);

}  // namespace audio
