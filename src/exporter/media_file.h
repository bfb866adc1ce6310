#pragma once
// Facts about a transcript's media file for the document headers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace exporter {

// The SHA-256 of the file as 64 lower-case hexadecimal digits, read in chunks so a video of many
// gigabytes needs no more memory than a small one. "read source file for sha256: {}" on failure.
common::Result<std::string> compute_sha256_hex(const std::filesystem::path& path);

// The file's length from its metadata; nothing when that cannot be read.
std::optional<std::uint64_t> read_file_metadata(const std::filesystem::path& path);

}  // namespace exporter
