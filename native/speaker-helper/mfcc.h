#pragma once
// Short-time features of speech, computed as the samples stream in: per 25 ms frame (10 ms apart)
// its loudness in dB, its mel-frequency cepstral coefficients (without c0, which is loudness) and
// its pitch (over the 40 ms that end where the frame ends).
#include <cstddef>
#include <memory>
#include <vector>

#include "pitch.h"

namespace speaker_helper {

struct FrameFeatures {
  std::size_t dimensions = 0;
  std::vector<float> cepstra;    // frame-major: frame f's coefficients at f * dimensions
  std::vector<float> energy_db;  // one per frame; digital silence reads -120 dB
  // One per frame: the natural log of the pitch in Hz, NaN when unvoiced (and on every other frame,
  // where it is not measured).
  std::vector<float> log_pitch;

  std::size_t frame_count() const { return energy_db.size(); }
  const float* frame(std::size_t index) const { return cepstra.data() + index * dimensions; }
};

inline constexpr std::size_t kFrameSamples = 400;  // 25 ms at 16 kHz
inline constexpr std::size_t kHopSamples = 160;    // 10 ms
inline constexpr double kHopSecs = 0.010;

class MfccExtractor {
 public:
  MfccExtractor(std::size_t mel_bands, std::size_t cepstra);
  ~MfccExtractor();
  MfccExtractor(const MfccExtractor&) = delete;
  MfccExtractor& operator=(const MfccExtractor&) = delete;

  // Adds samples; every frame that is complete is computed at once.
  void push(const float* samples, std::size_t count);

  // The features of every complete frame so far; a partial frame at the end is left out.
  FrameFeatures take() { return std::move(features_); }

 private:
  // `pitch_span_whole`: the samples of the pitch's span before the frame are there too.
  void compute_frame(const float* frame, bool pitch_span_whole);

  struct Fft;
  std::unique_ptr<Fft> fft_;
  PitchTracker pitch_;
  std::size_t mel_bands_;
  std::vector<float> window_;
  std::vector<std::vector<std::pair<std::size_t, float>>> filters_;  // per band: (bin, weight)
  std::vector<float> dct_;                                           // cepstra x mel_bands
  std::vector<float> pending_;                                       // samples not yet framed, and
  std::size_t kept_before_ = 0;                                      // this many before them
  std::vector<float> scratch_;
  std::vector<float> band_energy_;
  FrameFeatures features_;
};

}  // namespace speaker_helper
