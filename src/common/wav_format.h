#pragma once
// The few facts of a 16-bit PCM WAV file that every writer shares: the 44-byte header and the size
// limit its 32-bit RIFF length sets. Header-only and free of the core's dependencies, so the helper
// programs use it too.
#include <array>
#include <cstdint>
#include <cstring>

namespace common::wav {

inline constexpr std::size_t kHeaderBytes = 44;

// The most sample bytes a file can hold: its RIFF size field (36 + data bytes) is 32 bits.
inline constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

// The error of a write that the size limit refuses.
inline constexpr const char* kTooLargeText = "audio would exceed the 4 GiB WAV size limit";

// `max_data_bytes` cut down to whole sample frames, so a file at the limit never ends mid-frame.
constexpr std::uint64_t frame_aligned_limit(std::uint64_t max_data_bytes, std::uint16_t block_align) {
  return max_data_bytes - max_data_bytes % block_align;
}

// Whether `adding` more bytes still fit after `written`, under `limit` (at most kMaxDataBytes). A
// writer checks before it writes, so the header never has to hold a wrapped size.
constexpr bool fits(std::uint64_t written, std::uint64_t adding, std::uint64_t limit) {
  return written <= limit && adding <= limit - written;
}

// The header of a file with `data_bytes` of samples (which must fit: see fits()).
inline std::array<unsigned char, kHeaderBytes> pcm16_header(std::uint32_t sample_rate, std::uint16_t channels,
                                                            std::uint64_t data_bytes) {
  const auto put_u16 = [](unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
  };
  const auto put_u32 = [](unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
  };
  const auto block_align = static_cast<std::uint16_t>(channels * 2);
  std::array<unsigned char, kHeaderBytes> header{};
  std::memcpy(header.data(), "RIFF", 4);
  put_u32(header.data() + 4, static_cast<std::uint32_t>(36 + data_bytes));
  std::memcpy(header.data() + 8, "WAVEfmt ", 8);
  put_u32(header.data() + 16, 16);
  put_u16(header.data() + 20, 1);  // integer PCM
  put_u16(header.data() + 22, channels);
  put_u32(header.data() + 24, sample_rate);
  put_u32(header.data() + 28, sample_rate * block_align);
  put_u16(header.data() + 32, block_align);
  put_u16(header.data() + 34, 16);
  std::memcpy(header.data() + 36, "data", 4);
  put_u32(header.data() + 40, static_cast<std::uint32_t>(data_bytes));
  return header;
}

}  // namespace common::wav
