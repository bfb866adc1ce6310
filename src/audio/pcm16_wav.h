#pragma once
// A mono 16-bit PCM WAV file made from float samples for a helper program to read, in a shared folder
// such as the temporary one. The file is private (a fresh unpredictable name, created exclusively,
// mode 0600) and belongs to the object: it is removed when the object goes, whatever happened.
//
// Errors are bare texts; each caller puts its own words before them ("create ... wav: ").
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/files.h"
#include "common/result.h"
#include "common/wav_format.h"

namespace audio {

struct Pcm16WavTarget {
  std::filesystem::path folder;
  std::string name_prefix;  // the file is "<prefix><random>.wav"
  std::uint32_t sample_rate = 16000;
  std::uint64_t max_data_bytes = common::wav::kMaxDataBytes;  // tests try the limit with a small one
};

class Pcm16Wav {
 public:
  // Creates the file and writes a header with placeholder sizes.
  static common::Result<Pcm16Wav> create(const Pcm16WavTarget& target);

  Pcm16Wav(Pcm16Wav&& other) noexcept;
  Pcm16Wav& operator=(Pcm16Wav&&) = delete;
  Pcm16Wav(const Pcm16Wav&) = delete;
  Pcm16Wav& operator=(const Pcm16Wav&) = delete;
  ~Pcm16Wav();

  // Appends samples: each clamped to -1..1, times 32767, rounded with halves away from zero; NaN
  // becomes 0. A block that would take the file past the size limit is refused whole.
  common::Status append(std::span<const float> samples);

  // Writes the final sizes into the header and closes the file, which stays until the object goes.
  common::Status finish();

  const std::filesystem::path& path() const { return path_; }

 private:
  Pcm16Wav(common::PrivateFile file, std::uint32_t sample_rate, std::uint64_t limit);

  std::filesystem::path path_;
  common::Fd fd_;
  std::uint32_t sample_rate_;
  std::uint64_t limit_;
  std::uint64_t data_bytes_ = 0;
};

// One sample as the file holds it.
std::int16_t to_pcm16(float sample);

}  // namespace audio
