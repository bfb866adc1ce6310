#pragma once
// The pitch of 40 ms of 16 kHz speech (long enough for three periods of a deep voice), from its
// autocorrelation: the span is taken down to 4 kHz, its autocorrelation taken through the FFT and
// divided by the window's own, and the lag of the first peak about as strong as the strongest
// between 60 and 500 Hz gives the pitch, when that peak is strong enough.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace speaker_helper {

inline constexpr std::size_t kPitchSpanSamples = 640;

class PitchTracker {
 public:
  PitchTracker();
  ~PitchTracker();
  PitchTracker(const PitchTracker&) = delete;
  PitchTracker& operator=(const PitchTracker&) = delete;

  // The natural log of the span's pitch in Hz, or none for a span without a clear periodicity.
  // The span holds kPitchSpanSamples samples.
  std::optional<float> log_pitch(const float* span);

 private:
  struct Fft;
  std::unique_ptr<Fft> fft_;
  std::vector<float> window_;
  std::vector<float> window_correlation_;  // the window's autocorrelation by lag, relative to lag 0
  std::vector<float> scratch_;
  std::vector<float> normalised_;  // the current span's autocorrelation over the window's, by lag
};

}  // namespace speaker_helper
