#pragma once
// A streaming writer of 16-bit PCM WAV files: a header with placeholder sizes first, the samples as
// they come, the real sizes when the file is finished.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>

#include "common/wav_format.h"

namespace decode_helper {

using Status = std::expected<void, std::string>;

class WavWriter {
 public:
  static constexpr std::uint64_t kMaxDataBytes = common::wav::kMaxDataBytes;

  // Creates (or truncates) `path` and writes the header. `max_data_bytes` lets tests try the limit
  // without writing gigabytes.
  static std::expected<WavWriter, std::string> create(const std::string& path, std::uint32_t sample_rate,
                                                      std::uint16_t channels,
                                                      std::uint64_t max_data_bytes = kMaxDataBytes);

  // Appends interleaved samples. Refuses, writing nothing, a block that would take the file past
  // the size limit, so the header never has to hold a wrapped size.
  Status write(const std::int16_t* samples, std::size_t count);

  // Writes the final sizes and closes the file.
  Status finish();

  std::uint64_t data_bytes() const { return data_bytes_; }

 private:
  // Closes the file, which flushes the stdio buffer it writes through. The closer owns that buffer:
  // unique_ptr calls the closer before the closer itself is destroyed, so however the members are
  // ordered or moved, the buffer is freed only after the last flush.
  struct FileCloser {
    std::unique_ptr<char[]> buffer;
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using BufferedFile = std::unique_ptr<std::FILE, FileCloser>;

  WavWriter(BufferedFile file, std::uint32_t sample_rate, std::uint16_t channels, std::uint64_t limit)
      : file_(std::move(file)), sample_rate_(sample_rate), channels_(channels), limit_(limit) {}

  BufferedFile file_;
  std::uint32_t sample_rate_;
  std::uint16_t channels_;
  std::uint64_t limit_;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace decode_helper
