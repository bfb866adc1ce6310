#pragma once
// The media cache key: names every file derived from a media file (decode cache entries, playable
// previews). It changes when the path text, the size or the modification time changes.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace audio {

// What the key takes from a file's metadata.
struct FileStamp {
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_secs = 0;  // 0 with 0 nanoseconds when the time lies before 1970
  std::uint32_t modified_nanos = 0;
};

FileStamp file_stamp(const struct stat& metadata);

// SipHash-1-3 with zero keys over: the path bytes, 0xFF, the size (8 bytes), the seconds (8 bytes)
// and the nanoseconds (4 bytes), all little-endian; 16 lower-case hex digits. The path text is
// taken as given, so one file reached through two path texts has two keys.
std::string media_cache_key(std::string_view path_text, const FileStamp& stamp);

// SipHash-1-3 of `bytes` with both key halves zero.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace audio
