#include "pitch.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace speaker_helper {

namespace {

// Voices' pitch lies far below 2 kHz: the span is taken down to 4 kHz, which makes the FFTs small.
constexpr std::size_t kDecimation = 4;
constexpr std::size_t kDecimated = kPitchSpanSamples / kDecimation;
constexpr std::size_t kFftSize = 256;  // at least the span and the longest lag together: no wrap-around
constexpr double kRateHz = 16000.0 / kDecimation;
constexpr std::size_t kShortestLag = static_cast<std::size_t>(kRateHz / 500);
constexpr std::size_t kLongestLag = static_cast<std::size_t>(kRateHz / 60);
// A frame is voiced when its normalised autocorrelation peak reaches this.
constexpr float kVoicedPeak = 0.45f;
// The shortest lag whose peak reaches this share of the strongest one is the period.
constexpr float kNearStrongest = 0.85f;

}  // namespace

struct PitchTracker::Fft {
  kiss_fftr_cfg forward = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
  kiss_fftr_cfg inverse = kiss_fftr_alloc(kFftSize, 1, nullptr, nullptr);
  std::vector<kiss_fft_cpx> spectrum = std::vector<kiss_fft_cpx>(kFftSize / 2 + 1);
  std::vector<float> correlation = std::vector<float>(kFftSize);

  ~Fft() {
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
  }

  // The autocorrelation of `signal` (kFftSize long, zero-padded) into `correlation`.
  void autocorrelate(const float* signal) {
    kiss_fftr(forward, signal, spectrum.data());
    for (auto& bin : spectrum) {
      bin.r = bin.r * bin.r + bin.i * bin.i;
      bin.i = 0;
    }
    kiss_fftri(inverse, spectrum.data(), correlation.data());
  }
};

PitchTracker::PitchTracker() : fft_(std::make_unique<Fft>()), window_(kDecimated), scratch_(kFftSize) {
  for (std::size_t i = 0; i < kDecimated; ++i) {
    window_[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(kDecimated)));
  }
  std::copy(window_.begin(), window_.end(), scratch_.begin());
  fft_->autocorrelate(scratch_.data());
  window_correlation_.resize(kLongestLag + 2);
  normalised_.resize(kLongestLag + 2);
  for (std::size_t lag = 0; lag <= kLongestLag + 1; ++lag) {
    window_correlation_[lag] = fft_->correlation[lag] / fft_->correlation[0];
  }
}

PitchTracker::~PitchTracker() = default;

std::optional<float> PitchTracker::log_pitch(const float* span) {
  // Taken down by averaging each run of kDecimation samples (a gentle low-pass), centred,
  // windowed and zero-padded.
  std::fill(scratch_.begin(), scratch_.end(), 0.0f);
  float mean = 0;
  for (std::size_t i = 0; i < kDecimated; ++i) {
    float sum = 0;
    for (std::size_t j = 0; j < kDecimation; ++j) sum += span[kDecimation * i + j];
    scratch_[i] = sum / kDecimation;
    mean += scratch_[i] / kDecimated;
  }
  for (std::size_t i = 0; i < kDecimated; ++i) scratch_[i] = (scratch_[i] - mean) * window_[i];
  fft_->autocorrelate(scratch_.data());
  const float energy = fft_->correlation[0];
  if (!(energy > 0)) return std::nullopt;
  // Normalised by the window's own autocorrelation, which would pull peaks towards short lags.
  std::vector<float>& normalised = normalised_;
  for (std::size_t lag = kShortestLag - 1; lag <= kLongestLag + 1; ++lag) {
    normalised[lag] = fft_->correlation[lag] / energy / window_correlation_[lag];
  }

  // The strongest peak, then the shortest lag whose peak comes close to it: a period's multiples
  // peak about as high as the period itself.
  float strongest = 0;
  for (std::size_t lag = kShortestLag; lag <= kLongestLag; ++lag) strongest = std::max(strongest, normalised[lag]);
  std::size_t best_lag = 0;
  for (std::size_t lag = kShortestLag; lag <= kLongestLag && best_lag == 0; ++lag) {
    const bool peak = normalised[lag] >= normalised[lag - 1] && normalised[lag] >= normalised[lag + 1];
    if (peak && normalised[lag] >= kNearStrongest * strongest) best_lag = lag;
  }
  if (best_lag == 0 || normalised[best_lag] < kVoicedPeak) return std::nullopt;
  // The peak's vertex, between whole lags.
  const double before = normalised[best_lag - 1], at = normalised[best_lag], after = normalised[best_lag + 1];
  const double bend = before - 2 * at + after;
  const double shift = bend < 0 ? std::clamp(0.5 * (before - after) / bend, -0.5, 0.5) : 0;
  return static_cast<float>(std::log(kRateHz / (static_cast<double>(best_lag) + shift)));
}

}  // namespace speaker_helper
