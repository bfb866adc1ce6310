// How many speakers the clustering hierarchy is cut at without a given count: splits of one voice
// are refused however the points happen to scatter, voices far apart are kept apart, and short or
// lopsided splits need more evidence.
#include "speaker_count.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using speaker_helper::count_speakers;
using speaker_helper::DiarizerParameters;
using speaker_helper::Hierarchy;

// `per_voice` points of each of `count` voices in turns of four, with a spread of 1 in every one of
// 26 dimensions; voice v lies `apart` further out in the dimensions d with d % count == v. The
// points are centred together, as the diarizer centres its embeddings.
std::vector<std::vector<float>> voices(std::size_t count, float apart, std::size_t per_voice, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0, 1);
  std::vector<std::vector<float>> points;
  for (std::size_t i = 0; i < per_voice * count; ++i) {
    std::vector<float> point(26);
    for (std::size_t d = 0; d < 26; ++d) point[d] = (d % count == (i / 4) % count ? apart : 0) + noise(random);
    points.push_back(point);
  }
  std::vector<double> mean(26);
  for (const auto& point : points) {
    for (std::size_t d = 0; d < 26; ++d) mean[d] += point[d] / static_cast<double>(points.size());
  }
  for (auto& point : points) {
    for (std::size_t d = 0; d < 26; ++d) point[d] -= static_cast<float>(mean[d]);
  }
  return points;
}

const std::vector<double> kEqualWeights(26, 1.0);

std::size_t speakers_in(const std::vector<std::vector<float>>& points, double speech_secs) {
  return count_speakers(Hierarchy::build(points, 1500, 40), points, kEqualWeights, speech_secs, DiarizerParameters{});
}

TEST(SpeakerCount, OneVoiceStaysOneWhateverItsLengthAndTheChance) {
  for (const std::size_t windows : {4u, 12u, 40u, 150u, 600u}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      EXPECT_EQ(speakers_in(voices(1, 0, windows, seed), 0.75 * static_cast<double>(windows)), 1u)
          << windows << " windows, seed " << seed;
    }
  }
}

TEST(SpeakerCount, VoicesFarApartAreFoundAndNearOnesMerge) {
  EXPECT_EQ(speakers_in(voices(2, 3, 30, 1), 45), 2u);
  EXPECT_EQ(speakers_in(voices(3, 3, 30, 1), 68), 3u);
  EXPECT_EQ(speakers_in(voices(2, 0.3f, 30, 1), 45), 1u) << "voices closer than their own spread";
}

TEST(SpeakerCount, ShortSpeechNeedsAClearerSplit) {
  const auto points = voices(2, 3.0f, 8, 4);
  EXPECT_EQ(speakers_in(points, 60), 2u);
  EXPECT_EQ(speakers_in(points, 8), 1u) << "under ten seconds of speech";
  EXPECT_EQ(speakers_in({}, 0), 0u);
}

TEST(SpeakerCount, TheRequiredSeparationGrowsForSmallSidesAndShortSpeech) {
  const DiarizerParameters parameters;
  EXPECT_TRUE(std::isinf(speaker_helper::required_separation(2, 60, parameters))) << "two windows are no speaker";
  EXPECT_DOUBLE_EQ(speaker_helper::required_separation(8, 60, parameters), 2.5);
  EXPECT_DOUBLE_EQ(speaker_helper::required_separation(80, 60, parameters), 1.6);
  EXPECT_DOUBLE_EQ(speaker_helper::required_separation(8, 9.99, parameters), 3.75);
}

TEST(SpeakerCount, SeparationIgnoresTheScaleOfEachDimensionAndHeedsItsWeight) {
  auto points = voices(2, 2, 20, 5);
  std::vector<std::size_t> labels;
  for (std::size_t i = 0; i < points.size(); ++i) labels.push_back((i / 4) % 2);
  const double before = speaker_helper::separation(points, kEqualWeights, labels, 0, 1);
  for (auto& point : points) point[3] = point[3] * 1000 + 7;
  EXPECT_NEAR(speaker_helper::separation(points, kEqualWeights, labels, 0, 1), before, 1e-3 * before);
  EXPECT_GT(before, 1.3);

  // Two sides apart in the even dimensions only: weighing those alone separates them more.
  auto halves = voices(1, 0, 40, 6);
  for (std::size_t i = 0; i < halves.size(); i += 2) {
    for (std::size_t d = 0; d < 26; d += 2) halves[i][d] += 2;
  }
  std::vector<std::size_t> alternate;
  for (std::size_t i = 0; i < halves.size(); ++i) alternate.push_back(i % 2);
  std::vector<double> even(26, 0.0);
  for (std::size_t d = 0; d < 26; d += 2) even[d] = 1;
  EXPECT_GT(speaker_helper::separation(halves, even, alternate, 0, 1),
            1.3 * speaker_helper::separation(halves, kEqualWeights, alternate, 0, 1));
}

}  // namespace
