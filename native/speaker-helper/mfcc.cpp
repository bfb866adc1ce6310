/*
 * Turns a stream of samples into per-frame loudness, pitch and cepstra. Samples gather in a
 * buffer; each complete frame goes through pre-emphasis, a Hamming window, the FFT, mel band
 * energies, a logarithm and a cosine transform, and its results are appended to one growing
 * feature set. The tables for this are built once in the constructor, and the work buffers are
 * reused from frame to frame, so an extractor belongs to one stream and must not be pushed to from
 * two threads at once.
 */
#include "mfcc.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace speaker_helper {

namespace {

constexpr std::size_t kFftSize = 512;
constexpr float kPreEmphasis = 0.97f;
constexpr double kLowHz = 100;
constexpr double kHighHz = 7600;
constexpr double kSampleRateHz = 16000;
constexpr float kSilenceDb = -120;
// NaN equals nothing, itself included: readers must test with std::isnan, not ==.
constexpr float kUnvoiced = std::numeric_limits<float>::quiet_NaN();
// 640 - 400 = 240 samples, or 15 ms.
constexpr std::size_t kPitchLead = kPitchSpanSamples - kFrameSamples;  // how far the pitch's span starts earlier

double hz_to_mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double mel_to_hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

// Triangular filters spaced evenly on the mel scale, as (FFT bin, weight) lists.
std::vector<std::vector<std::pair<std::size_t, float>>> mel_filters(std::size_t bands) {
  const double low = hz_to_mel(kLowHz), high = hz_to_mel(kHighHz);
  std::vector<double> edges(bands + 2);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Edges are kept as fractional FFT bins, Hz * 512 / 16000: the lowest, 100 Hz, is bin 3.2 and
    // the highest, 7600 Hz, bin 243.2. Neighbouring filters share edges, so each one's centre is
    // the next one's left end.
    edges[i] = mel_to_hz(low + (high - low) * static_cast<double>(i) / static_cast<double>(bands + 1)) * kFftSize /
               kSampleRateHz;
  }
  std::vector<std::vector<std::pair<std::size_t, float>>> filters(bands);
  for (std::size_t band = 0; band < bands; ++band) {
    const double left = edges[band], centre = edges[band + 1], right = edges[band + 2];
    for (std::size_t bin = static_cast<std::size_t>(std::ceil(left)); bin <= kFftSize / 2 && bin < right; ++bin) {
      const double x = static_cast<double>(bin);
      const double weight = x <= centre ? (x - left) / (centre - left) : (right - x) / (right - centre);
      if (weight > 0) filters[band].emplace_back(bin, static_cast<float>(weight));
    }
  }
  return filters;
}

}  // namespace

struct MfccExtractor::Fft {
  kiss_fftr_cfg config = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
  std::vector<kiss_fft_cpx> spectrum = std::vector<kiss_fft_cpx>(kFftSize / 2 + 1);
  ~Fft() { kiss_fftr_free(config); }
};

MfccExtractor::MfccExtractor(std::size_t mel_bands, std::size_t cepstra)
    : fft_(std::make_unique<Fft>()),
      mel_bands_(mel_bands),
      window_(kFrameSamples),
      filters_(mel_filters(mel_bands)),
      dct_(cepstra * mel_bands),
      scratch_(kFftSize),
      band_energy_(mel_bands) {
  for (std::size_t i = 0; i < kFrameSamples; ++i) {
    window_[i] = static_cast<float>(
        0.54 - 0.46 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kFrameSamples - 1)));
  }
  // DCT-II rows 1..cepstra: c0 is left out.
  for (std::size_t k = 0; k < cepstra; ++k) {
    for (std::size_t band = 0; band < mel_bands; ++band) {
      // The factor sqrt(2 / mel_bands) gives the rows unit length, as long as cepstra stays below
      // mel_bands.
      dct_[k * mel_bands + band] =
          static_cast<float>(std::sqrt(2.0 / static_cast<double>(mel_bands)) *
                             std::cos(std::numbers::pi * static_cast<double>(k + 1) *
                                      (static_cast<double>(band) + 0.5) / static_cast<double>(mel_bands)));
    }
  }
  features_.dimensions = cepstra;
}

// Defined here because unique_ptr can delete an Fft only where that type is complete.
MfccExtractor::~MfccExtractor() = default;

void MfccExtractor::push(const float* samples, std::size_t count) {
  pending_.insert(pending_.end(), samples, samples + count);
  std::size_t start = kept_before_;
  // Pushing 400 samples computes the frame at 0 and leaves start at 160. After 160 more, the frame
  // at 160 is computed, start becomes 320, 80 samples are dropped and kept_before_ settles at 240.
  for (; start + kFrameSamples <= pending_.size(); start += kHopSamples) {
    compute_frame(pending_.data() + start, start >= kPitchLead);
  }
  // The pitch's longer span reaches back before the next frame: those samples stay.
  const std::size_t drop = start >= kPitchLead ? start - kPitchLead : 0;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
  kept_before_ = start - drop;
}

void MfccExtractor::compute_frame(const float* frame, bool pitch_span_whole) {
  double power = 0;
  for (std::size_t i = 0; i < kFrameSamples; ++i) power += static_cast<double>(frame[i]) * frame[i];
  power /= kFrameSamples;
  features_.energy_db.push_back(power > 0 ? std::max(kSilenceDb, static_cast<float>(10 * std::log10(power)))
                                          : kSilenceDb);
  // Pitch changes slowly: every other frame is enough, and halves its cost. Its span ends where
  // the frame ends.
  const bool pitch_frame = pitch_span_whole && features_.energy_db.size() % 2 == 1;
  features_.log_pitch.push_back(pitch_frame ? pitch_.log_pitch(frame - kPitchLead).value_or(kUnvoiced) : kUnvoiced);

  // The 112 entries after the frame stay zero and pad it to the FFT's length.
  std::fill(scratch_.begin(), scratch_.end(), 0.0f);
  // The first sample gets no pre-emphasis: the one before it may not be in the buffer.
  scratch_[0] = frame[0] * window_[0];
  for (std::size_t i = 1; i < kFrameSamples; ++i) scratch_[i] = (frame[i] - kPreEmphasis * frame[i - 1]) * window_[i];
  kiss_fftr(fft_->config, scratch_.data(), fft_->spectrum.data());
  for (std::size_t band = 0; band < mel_bands_; ++band) {
    double energy = 0;
    for (const auto& [bin, weight] : filters_[band]) {
      const auto& value = fft_->spectrum[bin];
      energy += weight * (static_cast<double>(value.r) * value.r + static_cast<double>(value.i) * value.i);
    }
    // The floor keeps the logarithm finite for a silent band, at about -23.
    band_energy_[band] = static_cast<float>(std::log(std::max(energy, 1e-10)));
  }
  for (std::size_t k = 0; k < features_.dimensions; ++k) {
    float sum = 0;
    for (std::size_t band = 0; band < mel_bands_; ++band) sum += dct_[k * mel_bands_ + band] * band_energy_[band];
    features_.cepstra.push_back(sum);
  }
}

}  // namespace speaker_helper
