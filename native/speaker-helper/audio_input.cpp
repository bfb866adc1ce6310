/*
 * Delivers WAV audio as mono blocks, refusing other sample rates when the file is opened.
 * One-channel audio goes straight into the caller's buffer; with more channels, samples are
 * gathered in a member buffer and each frame is averaged.
 */
#include "audio_input.h"

namespace speaker_helper {

common::Result<AudioInput> AudioInput::open(const std::filesystem::path& path) {
  MU_TRY(audio::WavReader reader, audio::WavReader::open(path));
  const auto& format = reader.format();
  if (format.sample_rate != kSampleRate) {
    return common::fail("audio must have 16000 samples per second, not " + std::to_string(format.sample_rate));
  }
  const unsigned channels = format.channels;
  return AudioInput(std::move(reader), channels);
}

common::Result<std::size_t> AudioInput::read(float* into, std::size_t max) {
  if (channels_ == 1) return reader_.read_samples(into, max);
  // `max` counts mono samples, so the buffer needs one slot per channel for each: 100 stereo
  // frames take 200.
  interleaved_.resize(max * channels_);
  std::size_t filled = 0;
  // A block may end inside a frame; read on until whole frames are in.
  while (filled < interleaved_.size()) {
    MU_TRY(const std::size_t got, reader_.read_samples(interleaved_.data() + filled, interleaved_.size() - filled));
    if (got == 0) break;
    filled += got;
  }
  // Rounds down, so an incomplete frame at the end of the file is dropped.
  const std::size_t frames = filled / channels_;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (unsigned channel = 0; channel < channels_; ++channel) sum += interleaved_[frame * channels_ + channel];
    into[frame] = sum / static_cast<float>(channels_);
  }
  return frames;
}

}  // namespace speaker_helper
