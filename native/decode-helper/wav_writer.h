#pragma once
// A streaming writer of 16-bit PCM WAV files: a header with placeholder sizes first, the samples as
// they come, the real sizes when the file is finished.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>

namespace decode_helper {

using Status = std::expected<void, std::string>;

class WavWriter {
 public:
  // The most sample bytes a WAV file can hold: its RIFF size field (36 + data bytes) is 32 bits.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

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
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  WavWriter(std::FILE* file, std::uint64_t limit) : file_(file), limit_(limit) {}

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t limit_;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace decode_helper
