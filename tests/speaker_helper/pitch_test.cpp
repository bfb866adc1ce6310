// The pitch tracker on frames whose pitch is known: pure and harmonic-rich tones across the range
// of voices (a fundamental that is weak or missing must not be read an octave off), and frames
// without pitch.
#include "pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// One span of the sum of the given harmonics of `hertz`, each at the given amplitude.
std::vector<float> harmonic_frame(double hertz, const std::vector<std::pair<int, double>>& harmonics) {
  std::vector<float> frame(speaker_helper::kPitchSpanSamples);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    double value = 0;
    for (const auto& [harmonic, amplitude] : harmonics) {
      value += amplitude * std::sin(2 * std::numbers::pi * hertz * harmonic * static_cast<double>(i) / 16000.0);
    }
    frame[i] = static_cast<float>(0.2 * value);
  }
  return frame;
}

TEST(PitchTracker, FindsThePitchOfVoicedFrames) {
  const std::vector<std::pair<int, double>> pure{{1, 1.0}};
  const std::vector<std::pair<int, double>> rich{{1, 1.0}, {2, 0.8}, {3, 0.6}, {4, 0.5}, {5, 0.3}};
  const std::vector<std::pair<int, double>> weak_fundamental{{1, 0.1}, {2, 1.0}, {3, 0.9}, {4, 0.7}};
  const std::vector<std::pair<int, double>> no_fundamental{{2, 1.0}, {3, 1.0}, {4, 0.8}, {5, 0.5}};
  speaker_helper::PitchTracker tracker;
  for (const double hertz : {75.0, 110.0, 180.0, 260.0, 400.0}) {
    for (const auto* harmonics : {&pure, &rich, &weak_fundamental, &no_fundamental}) {
      const auto frame = harmonic_frame(hertz, *harmonics);
      const auto pitch = tracker.log_pitch(frame.data());
      ASSERT_TRUE(pitch) << hertz << " Hz, " << harmonics->size() << " harmonics";
      EXPECT_NEAR(std::exp(*pitch), hertz, hertz * 0.03) << harmonics->size() << " harmonics";
    }
  }
}

TEST(PitchTracker, NoiseAndSilenceHaveNoPitch) {
  speaker_helper::PitchTracker tracker;
  const std::vector<float> silence(speaker_helper::kPitchSpanSamples, 0.0f);
  EXPECT_FALSE(tracker.log_pitch(silence.data()));
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0, 0.1f);
  int voiced = 0;
  for (int frame = 0; frame < 50; ++frame) {
    std::vector<float> samples(speaker_helper::kPitchSpanSamples);
    for (auto& sample : samples) sample = noise(random);
    voiced += tracker.log_pitch(samples.data()).has_value();
  }
  EXPECT_LE(voiced, 2) << "of 50 frames of white noise";
}

}  // namespace
