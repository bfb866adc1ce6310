#pragma once
// Reads the samples of a WAV file as floats: 8/16-bit and 17 to 32-bit integer PCM, 32-bit float,
// plain or extensible format. Chunks other than "fmt " and "data" are skipped wherever they stand.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/result.h"

namespace audio {

enum class WavSampleKind { Integer, Float };

struct WavFormat {
  WavSampleKind kind = WavSampleKind::Integer;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t bytes_per_sample = 0;  // the container width of one sample
};

class WavReader {
 public:
  // Opens the file and finds its format and data chunks. Errors are the reader's own texts.
  static common::Result<WavReader> open(const std::filesystem::path& path);

  WavReader(WavReader&& other) noexcept;
  WavReader& operator=(WavReader&&) = delete;
  ~WavReader();

  const WavFormat& format() const { return format_; }
  std::uint64_t sample_count() const { return data_bytes_ / format_.bytes_per_sample; }

  // Every sample in file order (channels interleaved), scaled to full scale 1.0: integers of 16
  // bits or fewer by 1/32767, wider integers by 1/(2^(bits-1) - 1), floats as they are. Streams
  // through a small buffer into a vector of exactly the right size.
  common::Result<std::vector<float>> read_all_samples();

  // The next samples in file order, scaled as read_all_samples does, up to `max` of them into
  // `into`; answers how many were read, 0 at the end of the data. For reading long files in blocks.
  common::Result<std::size_t> read_samples(float* into, std::size_t max);

 private:
  WavReader(int fd, WavFormat format, std::uint64_t data_offset, std::uint64_t data_bytes)
      : fd_(fd), format_(format), data_offset_(data_offset), data_bytes_(data_bytes) {}

  int fd_;
  WavFormat format_;
  std::uint64_t data_offset_;
  std::uint64_t data_bytes_;
  std::uint64_t next_sample_ = 0;
  std::vector<unsigned char> block_;
};

}  // namespace audio
