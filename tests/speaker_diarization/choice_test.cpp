// Choosing one speaker per segment: slices merged and cleaned, words voting, slice time deciding,
// and the dense labels and names the library stores.
#include <gtest/gtest.h>

#include "speaker_diarization/speaker_choice.h"

namespace {

using speaker_diarization::choose_segment_speaker;
using speaker_diarization::SpeakerSlice;
using Slices = std::vector<SpeakerSlice>;
using Words = std::vector<common::WordSpan>;

// Slices of one speaker are joined across a gap of at most 150 ms: 1150 - 1000 = 150 joins, 1151 -
// 1000 = 151 does not. A slice of another speaker in between prevents it, however short. The
// joined slice ends at the later of the two ends.
TEST(SpeakerChoice, MergesAdjacentSlicesOfOneSpeaker) {
  const std::vector<std::pair<Slices, Slices>> cases{
      {{{0, 1000, 0}, {1150, 2000, 0}}, {{0, 2000, 0}}},
      {{{0, 1000, 0}, {1151, 2000, 0}}, {{0, 1000, 0}, {1151, 2000, 0}}},
      {{{0, 1000, 0}, {1000, 1100, 1}, {1100, 2000, 0}}, {{0, 1000, 0}, {1000, 1100, 1}, {1100, 2000, 0}}},
      {{{0, 3000, 0}, {500, 1000, 0}}, {{0, 3000, 0}}},  // an overlap never shortens the slice
      {{}, {}},
  };
  for (const auto& [input, merged] : cases) EXPECT_EQ(speaker_diarization::merge_adjacent_slices(input), merged);
}

// A slice of at most 1200 ms takes the label of its neighbours if both have the same speaker, and
// the run is then merged. In the last row the slice at 2000 becomes speaker 1, so the slice at
// 2500 now has neighbours 1 and 0 and stays as it is. With the old labels it would have had 0 on
// both sides.
TEST(SpeakerChoice, SuppressesMicroTurnsBetweenOneOtherSpeaker) {
  const std::vector<std::pair<Slices, Slices>> cases{
      {{{0, 4000, 0}, {4000, 5200, 1}, {5200, 9000, 0}}, {{0, 9000, 0}}},
      {{{0, 4000, 0}, {4000, 5201, 1}, {5201, 9000, 0}}, {{0, 4000, 0}, {4000, 5201, 1}, {5201, 9000, 0}}},
      {{{0, 4000, 0}, {4000, 5000, 1}, {5000, 9000, 2}}, {{0, 4000, 0}, {4000, 5000, 1}, {5000, 9000, 2}}},
      // Two slices are never touched, not even merged.
      {{{0, 1000, 0}, {1000, 2000, 0}}, {{0, 1000, 0}, {1000, 2000, 0}}},
      // A relabelled slice counts with its new speaker for the next check.
      {{{0, 2000, 1}, {2000, 2500, 0}, {2500, 3000, 1}, {3000, 5000, 0}}, {{0, 3000, 1}, {3000, 5000, 0}}},
  };
  for (const auto& [input, cleaned] : cases) EXPECT_EQ(speaker_diarization::suppress_micro_turns(input), cleaned);
}

TEST(SpeakerChoice, WordsVoteThenSliceTimeDecides) {
  // The boundary at 3000 ms splits the votes: words before it count for speaker 0, words after it
  // for speaker 1.
  const Slices two{{0, 3000, 0}, {3000, 6000, 1}};
  struct Case {
    std::string name;
    Words words;
    Slices slices;
    // The speaker the helper gave this segment, which decides only when neither words nor slice
    // time settle the matter.
    std::optional<std::uint64_t> helper;
    std::optional<std::uint64_t> chosen;
  };
  // In the row of equal votes, speaker 0 has 300 + 400 = 700 ms of words and speaker 1 has 400 +
  // 500 = 900 ms, so 1 wins against the helper. Without votes, slice time counts: 2000 of 3600 ms
  // is a share of 0.56 with a lead of 400 ms, close enough to ask the helper. In a close race the
  // helper's speaker is taken even when it is only third, as in the row with share 0.42.
  const std::vector<Case> cases{
      {"three words against two",
       {{"a", 0, 100}, {"b", 200, 300}, {"c", 400, 500}, {"d", 3100, 3200}, {"e", 3300, 3400}},
       two,
       1,
       0},
      {"equal votes: the longer word time",
       {{"a", 0, 300}, {"b", 400, 800}, {"c", 3100, 3500}, {"d", 3600, 4100}},
       two,
       0,
       1},
      {"a word over two slices votes for the larger overlap", {{"a", 2800, 3300}}, two, std::nullopt, 1},
      {"equal overlaps: the earlier slice", {{"a", 2800, 3200}}, two, std::nullopt, 0},
      {"words outside every slice do not vote", {{"a", 7000, 7100}}, {{0, 3000, 0}, {3000, 4000, 1}}, 1, 0},
      {"no slice: the helper's speaker", {{"a", 0, 100}}, {}, 4, 4},
      {"no slice and no helper speaker", {}, {}, std::nullopt, std::nullopt},
      {"one speaker", {}, {{0, 100, 3}}, 1, 3},
      {"share 0.75", {}, {{0, 3000, 0}, {3000, 4000, 1}}, 1, 0},
      {"share 0.56, close race: the helper", {}, {{0, 2000, 0}, {2000, 3600, 1}}, 1, 1},
      {"share 0.56, close race, no helper: the top", {}, {{0, 2000, 0}, {2000, 3600, 1}}, std::nullopt, 0},
      {"share 0.71: the top", {}, {{0, 2000, 0}, {2000, 2800, 1}}, 1, 0},
      {"share 0.42 of three, gap 100 ms: the helper", {}, {{0, 2500, 0}, {2500, 4900, 1}, {4900, 5900, 2}}, 2, 2},
      {"runner-up not above 900 ms: the top", {}, {{0, 1000, 0}, {1000, 1900, 1}, {1900, 2800, 2}}, 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_segment_speaker(c.words, c.slices, c.helper), c.chosen) << c.name;
}

TEST(SpeakerChoice, LabelsEverySegmentFromTheClippedTurns) {
  // The helper's list has four entries for five segments, and the word lists passed below cover
  // only the first two. Both may be shorter than the segments.
  speaker_diarization::DiarizationResult result{
      {0, 1, std::nullopt, 1}, {{0, 4000, 0}, {4000, 5200, 1}, {5200, 9000, 0}, {9000, 12000, 1}}, 2};
  const std::vector<common::Segment> segments{
      {0, 9000, "first", 11},
      {9500, 11000, "second", std::nullopt},
      {20000, 21000, "unreached", std::nullopt},
      {20000, 21000, "unreached, helper says 1", std::nullopt},
      {20000, 21000, "beyond the helper's list", std::nullopt},
  };
  const auto labeled = speaker_diarization::auto_label_segments(segments, {{}, {{"w", 9500, 9900}}}, result);
  ASSERT_EQ(labeled.size(), segments.size());
  EXPECT_EQ(labeled[0].speaker, 0u) << "the micro turn of speaker 1 is absorbed";
  // The stored speaker_id and the newly chosen speaker are separate fields; labelling fills only
  // the second.
  EXPECT_EQ(labeled[0].speaker_id, 11) << "carried unchanged";
  EXPECT_EQ(labeled[0].text, "first");
  EXPECT_EQ(labeled[1].speaker, 1u);
  // The last turn ends at 12000 ms, so nothing overlaps the segments at 20000 ms and the helper's
  // entry for the same index decides. Index 2 is empty there, index 3 holds speaker 1.
  EXPECT_EQ(labeled[2].speaker, std::nullopt);
  EXPECT_EQ(labeled[3].speaker, 1u);
  // Index 4 lies past the end of the helper's list, which counts as no answer.
  EXPECT_EQ(labeled[4].speaker, std::nullopt);
}

TEST(SpeakerChoice, DenseLabelsAndNames) {
  // Ids are numbered in order of first appearance, not by value: 3 comes first and becomes 0, then
  // 1 becomes 1, and the second 3 reuses 0. An empty entry stays empty and is not counted.
  const auto [count, labels] = speaker_diarization::remap_dense({3, std::nullopt, 1, 3});
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(labels, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 1, 0}));
  EXPECT_EQ(speaker_diarization::remap_dense({}).first, 0u);
  // Labels start at 0 but names at 1, so label 0 belongs to "Speaker 1".
  EXPECT_EQ(speaker_diarization::speaker_names(2), (std::vector<std::string>{"Speaker 1", "Speaker 2"}));
  EXPECT_TRUE(speaker_diarization::speaker_names(0).empty());
}

}  // namespace
