#pragma once
// A kept take on disk: a mono 32-bit float WAV file. Once created it is never removed here: a take
// that fails half-way keeps what was written, readable up to its last whole second.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace dictation {

// Writes `samples` (each limited to -1..1, NaN kept) at `sample_rate` to `path`, replacing a file
// of that name. Errors: "wav create: ...", "wav write: ...", "wav finalize: ...".
common::Status write_take_file(const std::filesystem::path& path, std::span<const float> samples,
                               std::uint32_t sample_rate);

}  // namespace dictation
