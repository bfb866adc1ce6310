#pragma once
// The audio to diarize, read from a WAV file in blocks as mono 16 kHz float samples, so an hour of
// speech never sits in memory whole.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/wav_reader.h"
#include "common/result.h"

namespace speaker_helper {

inline constexpr std::uint32_t kSampleRate = 16000;

class AudioInput {
 public:
  // Opens the file; it must be a 16 kHz WAV file. Channels are mixed down to one.
  static common::Result<AudioInput> open(const std::filesystem::path& path);

  // The next samples, up to `max` of them; 0 at the end.
  common::Result<std::size_t> read(float* into, std::size_t max);

  std::uint64_t frame_count() const { return reader_.sample_count() / channels_; }

 private:
  AudioInput(audio::WavReader reader, unsigned channels) : reader_(std::move(reader)), channels_(channels) {}

  audio::WavReader reader_;
  unsigned channels_;
  std::vector<float> interleaved_;
};

}  // namespace speaker_helper
