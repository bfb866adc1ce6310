#pragma once
// Writes mono 32-bit float WAV files: WAVE_FORMAT_EXTENSIBLE with a 40-byte fmt chunk (channel
// mask 1, sub-format IEEE float) and a 68-byte header, then the samples as little-endian floats.
//
// The header's sizes are brought up to date after about every second of samples, so a file whose
// writer never finished (a crash, a power cut) still reads as the audio written until then.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace audio {

enum class WavCreation {
  New,      // the name must be free (never through a symbolic link)
  Replace,  // an existing file is truncated; a symbolic link under the name is refused
};

class FloatWavWriter {
 public:
  static constexpr std::size_t kHeaderBytes = 68;

  // Creates the file and writes its header. Errors are the system's text.
  static common::Result<FloatWavWriter> create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                               WavCreation creation);

  FloatWavWriter(FloatWavWriter&& other) noexcept;
  FloatWavWriter& operator=(FloatWavWriter&&) = delete;
  // Closes a file that was not finalized, with its sizes brought up to date.
  ~FloatWavWriter();

  // Appends samples, each limited to -1.0 .. 1.0 (NaN is written as it is). A file that would pass
  // the format's 4 GiB limit takes no more samples. After a failure the file still reads as the
  // whole seconds written before it.
  common::Status write(std::span<const float> samples);

  // Fills in the chunk sizes, flushes the file to the disk and closes it.
  common::Status finalize();

  std::uint64_t frames_written() const { return data_bytes_ / 4; }
  std::uint32_t sample_rate() const { return sample_rate_; }

 private:
  FloatWavWriter(int fd, std::uint32_t sample_rate) : fd_(fd), sample_rate_(sample_rate) {}
  common::Status write_chunk(std::span<const float> samples);
  common::Status write_sizes();

  int fd_;
  std::uint32_t sample_rate_;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t unsized_bytes_ = 0;  // written since the sizes were last brought up to date
};

}  // namespace audio
