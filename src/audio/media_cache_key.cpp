/*
 * Derives a 16-digit name from a path and the size and modification time of its file. file_stamp
 * reduces the stat data to a FileStamp, media_cache_key lays path and stamp out as one byte
 * message, and siphash13 folds that message into 64 bits through SipState. The layout and the hash
 * decide the names, so a change to either makes files already cached unreachable.
 */
#include "audio/media_cache_key.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace audio {

namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull;
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t block) {
    v3 ^= block;
    round();
    v0 ^= block;
  }
};

// Takes at most 8 bytes; a count of 0 gives 0, as happens for an empty tail.
std::uint64_t load_le64(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

void append_le(std::string& out, std::uint64_t value, int byte_count) {
  for (int i = 0; i < byte_count; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole_blocks = bytes.size() / 8;
  SipState state;
  for (std::size_t i = 0; i < whole_blocks; ++i) state.compress(load_le64(data + 8 * i, 8));
  const std::size_t tail = bytes.size() % 8;
  // The last block holds the 0 to 7 left-over bytes low and the length modulo 256 in its top byte,
  // so the two never overlap: 31 bytes give three whole blocks, then 7 bytes under the value 31.
  state.compress(load_le64(data + 8 * whole_blocks, tail) | (static_cast<std::uint64_t>(bytes.size()) << 56));
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

FileStamp file_stamp(const struct stat& metadata) {
  FileStamp stamp;
  stamp.size_bytes = static_cast<std::uint64_t>(metadata.st_size);
  // A negative time would wrap to a huge unsigned number, so it leaves both time fields at 0.
  if (metadata.st_mtim.tv_sec >= 0) {
    stamp.modified_secs = static_cast<std::uint64_t>(metadata.st_mtim.tv_sec);
    stamp.modified_nanos = static_cast<std::uint32_t>(metadata.st_mtim.tv_nsec);
  }
  return stamp;
}

std::string media_cache_key(std::string_view path_text, const FileStamp& stamp) {
  std::string message(path_text);
  message.push_back(static_cast<char>(0xFF));
  append_le(message, stamp.size_bytes, 8);
  append_le(message, stamp.modified_secs, 8);
  append_le(message, stamp.modified_nanos, 4);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(siphash13(message)));
  return digits;
}

}  // namespace audio
