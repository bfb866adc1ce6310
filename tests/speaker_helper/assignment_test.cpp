// One speaker per segment by overlap, in 32-bit floats, and the answer built from the diarizer's spans.
#include <gtest/gtest.h>

#include "protocol.h"
#include "speaker_assignment.h"

namespace {

using speaker_helper::assign_speaker;
using speaker_helper::DiarizationOutput;
using speaker_helper::RequestSegment;
using speaker_helper::SpeakerSpan;

// A span with exactly one speaker, the only kind that takes part in the choice.
SpeakerSpan one(float start, float end, std::int64_t id) { return {start, end, {id}}; }

// The index and the text are fillers, since the choice depends on the times alone.
RequestSegment segment(std::int64_t start_ms, std::int64_t end_ms) { return {0, start_ms, end_ms, "x"}; }

// Overlaps are summed per speaker and the largest sum wins, with the lowest id on a tie. Only if
// nothing overlaps does the distance between midpoints decide, with the earlier span on a tie.
TEST(AssignSpeaker, ChoosesByOverlapThenByNearestSpan) {
  struct Case {
    std::string name;
    RequestSegment segment;
    std::vector<SpeakerSpan> spans;
    std::optional<std::int64_t> speaker;
  };
  // In the first pause row the segment's midpoint is 4.5 s and the spans' are 1.9 and 7.25 s, so
  // the distances are 2.6 and 2.75 and speaker 0 wins. In the second it is 5.2 s, with distances
  // 3.3 and 2.05, and speaker 1 wins. At equal distance, 2.5 and 6.5 s around 4.5 s, the earlier
  // span gives 7 although 2 is the lower id.
  const std::vector<Case> cases{
      {"empty segment", segment(1000, 1000), {one(0, 5, 0)}, std::nullopt},
      {"inverted segment", segment(2000, 1000), {one(0, 5, 0)}, std::nullopt},
      {"no spans at all", segment(0, 1000), {}, std::nullopt},
      {"one covering span", segment(1000, 2000), {one(0, 5, 4)}, 4},
      {"sums decide: 1.2 s against 0.8 + 0.5 s",
       segment(0, 2500),
       {one(0, 1.2f, 0), one(1.2f, 2.0f, 1), one(2.0f, 2.5f, 1)},
       1},
      {"longest single overlap", segment(0, 3000), {one(0, 2, 0), one(2, 3, 1)}, 0},
      {"equal sums: the lowest id", segment(0, 2000), {one(0, 1, 3), one(1, 2, 1)}, 1},
      {"a pause: the nearest midpoint", segment(4000, 5000), {one(0, 3.8f, 0), one(5.5f, 9, 1)}, 0},
      {"a pause nearer the second", segment(5000, 5400), {one(0, 3.8f, 0), one(5.5f, 9, 1)}, 1},
      {"a pause at equal distance: the earlier span", segment(4000, 5000), {one(2, 3, 7), one(6, 7, 2)}, 7},
      {"overlapping speech decides nothing",
       segment(1000, 2000),
       {one(0, 0.5f, 5), {0.9f, 2.1f, {1, 2}}, {0.9f, 2.1f, {}}, one(4, 6, 6)},
       5},
      {"only spans of several or no speakers", segment(0, 1000), {{0, 1, {1, 2}}, {1, 2, {}}}, std::nullopt},
      {"touching at an end is no overlap", segment(1000, 2000), {one(0, 1, 0), one(2, 10, 1)}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(assign_speaker(c.segment, c.spans), c.speaker) << c.name;
}

TEST(AssignSpeaker, WorksInSinglePrecisionSeconds) {
  // 16777217 is no 32-bit float: it rounds to 16777216, the start, so the segment is empty there.
  EXPECT_EQ(assign_speaker(segment(16777216, 16777217), {one(0, 20000, 0)}), std::nullopt);
  // 16777218 is a 32-bit float again, as whole numbers above 2^24 are held in steps of 2. The
  // segment keeps some length and finds its span.
  EXPECT_EQ(assign_speaker(segment(16777216, 16777218), {one(0, 20000, 0)}), 0);
}

TEST(MakeResponse, TurnsAndCount) {
  speaker_helper::DiarizationRequest request{"a.wav", {segment(0, 1000), segment(5000, 6000), segment(9000, 9000)}};
  // The first two spans lie within the first millisecond and show the rounding. The third has two
  // speakers and the last has none, so neither produces a turn or an overlap.
  DiarizationOutput output{
      2, {{0.0004f, 0.0006f, {0}}, {0.0001f, 0.0004f, {1}}, {0.5f, 1.0f, {1, 0}}, {4.9f, 6.2f, {2}}, {7.0f, 8.0f, {}}}};
  const auto response = speaker_helper::make_response(request, output);
  // Speakers are chosen from the unrounded spans: speaker 1 wins the first segment even though its
  // own span is too short to become a turn. The third segment is empty and gets no speaker.
  EXPECT_EQ(response.segment_speakers, (std::vector<std::optional<std::int64_t>>{1, 2, std::nullopt}))
      << "0.3 ms of speaker 1 outweigh 0.2 ms of speaker 0";
  EXPECT_EQ(response.speaker_turns, (std::vector<speaker_helper::DiarizationTurn>{{0, 1, 0}, {4900, 6200, 2}}))
      << "0.0004 s to 0.0006 s is kept as 0 to 1 ms; 0.0001 s to 0.0004 s rounds to nothing";
  EXPECT_EQ(response.speaker_count, 3) << "id 2 was given although the diarizer counted 2";
  // A missing speaker is written as null, not left out, so that positions in the list still match
  // the segments.
  EXPECT_EQ(
      speaker_helper::encode_response(response),
      R"({"speakerCount":3,"segmentSpeakers":[1,2,null],"speakerTurns":[{"startMs":0,"endMs":1,"speakerLabel":0},)"
      R"({"startMs":4900,"endMs":6200,"speakerLabel":2}]})");

  // The only span has two speakers, so no segment gets one and there is no turn, yet the
  // diarizer's count of 4 is still reported.
  const auto no_single = speaker_helper::make_response(request, DiarizationOutput{4, {{0, 10, {0, 1}}}});
  EXPECT_EQ(no_single.segment_speakers, (std::vector<std::optional<std::int64_t>>(3, std::nullopt)));
  EXPECT_TRUE(no_single.speaker_turns.empty());
  EXPECT_EQ(no_single.speaker_count, 4);
}

TEST(DecodeRequest, FindsKeysByNameAndIgnoresOthers) {
  // Unknown keys are skipped both at the top and within a segment. The values are taken as they
  // come: the start may be negative, and idx 7 is kept although the segment is the first in the
  // list.
  const auto request = speaker_helper::decode_request(
      R"({"segments":[{"text":"hi","endMs":900,"startMs":-5,"idx":7,"extra":true}],"note":1,"audioPath":"x.wav"})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->audio_path, "x.wav");
  ASSERT_EQ(request->segments.size(), 1u);
  EXPECT_EQ(request->segments[0].start_ms, -5);
  EXPECT_EQ(request->segments[0].end_ms, 900);
  EXPECT_EQ(request->segments[0].idx, 7);
}

}  // namespace
