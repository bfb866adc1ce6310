// The speaker helper's answer as the main program checks it, and the request it writes.
#include "speaker_diarization/response.h"

#include <gtest/gtest.h>

namespace {

using speaker_diarization::read_response;

TEST(DiarizationResponse, AcceptsAnswersAsTheHelperMayWriteThem) {
  // White space around the answer, keys in another order and the unknown key "extra" must all be
  // tolerated.
  const auto spaced = read_response(
      " \n{\"segmentSpeakers\":[0,null,1],\"speakerCount\":1,\"extra\":[1],"
      "\"speakerTurns\":[{\"startMs\":0,\"endMs\":900,\"speakerLabel\":0},{\"startMs\":5,\"endMs\":5,\"speakerLabel\":"
      "1}]}\n",
      3);
  ASSERT_TRUE(spaced) << spaced.error();
  // A null stays an empty entry in its place, so the list keeps one entry per segment.
  EXPECT_EQ(spaced->segment_speakers, (std::vector<std::optional<std::uint64_t>>{0, std::nullopt, 1}));
  EXPECT_EQ(spaced->speaker_turns, (std::vector<speaker_diarization::DiarizationTurn>{{0, 900, 0}}))
      << "a turn with equal start and end is dropped";
  // The answer claims one speaker, but ids 0 and 1 are both assigned, so the count is raised to 2.
  EXPECT_EQ(spaced->speaker_count, 2u) << "at least the distinct ids";

  // Duplicate keys are refused only in the objects whose fields are read, namely the answer itself
  // and its turns. Here "k" is repeated inside an unknown key.
  const auto extra = read_response(R"({"speakerCount":1,"segmentSpeakers":[0],"debug":{"k":1,"k":2}})", 1);
  ASSERT_TRUE(extra) << "a key repeated where nothing is read does not matter: " << extra.error();

  // speakerTurns may be missing, unlike the other two fields. The count of 4 stands although only
  // id 0 is assigned: the distinct ids are a lower bound, not a correction.
  const auto no_turns = read_response(R"({"speakerCount":4,"segmentSpeakers":[0,0,null]})", 3);
  ASSERT_TRUE(no_turns) << no_turns.error();
  EXPECT_TRUE(no_turns->speaker_turns.empty());
  EXPECT_EQ(no_turns->speaker_count, 4u);

  // The value fits into 64 bits and is valid JSON, so it is limited rather than refused.
  const auto absurd = read_response(R"({"speakerCount":9000000000000,"segmentSpeakers":[0,1]})", 2);
  ASSERT_TRUE(absurd) << absurd.error();
  EXPECT_EQ(absurd->speaker_count, speaker_diarization::kMaxSpeakerCount) << "an absurd count is capped";
}

TEST(DiarizationResponse, RefusesWhatIsNotAValidAnswer) {
  // Each row holds the output, the number of segments asked for and the exact error. In the first
  // row the JSON text is 40 bytes long, so the stray byte after it has index 40; the encoding is
  // checked before anything is parsed. In the last row the answer is well formed, and only the
  // comparison of 3 assignments with 4 segments refuses it.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases{
      {"{\"speakerCount\":1,\"segmentSpeakers\":[0]}\xff", 1,
       "decode speaker detection output: invalid utf-8 sequence from index 40"},
      {R"({"speakerCount":1,"segmentSpeakers":[0],"speakerCount":2})", 1,
       "parse diarization response: duplicate field `speakerCount`"},
      {R"({"speakerCount":1,"segmentSpeakers":[0],"speakerTurns":[{"startMs":0,"endMs":1,"endMs":2,"speakerLabel":0}]})",
       1, "parse diarization response: duplicate field `endMs`"},
      {R"({"segmentSpeakers":[0]})", 1, "parse diarization response: missing field `speakerCount`"},
      {R"({"speakerCount":1})", 1, "parse diarization response: missing field `segmentSpeakers`"},
      {R"({"speakerCount":-1,"segmentSpeakers":[0]})", 1,
       "parse diarization response: invalid value: integer `-1`, expected u64"},
      {R"({"speakerCount":1,"segmentSpeakers":["0"]})", 1,
       "parse diarization response: invalid type: string \"0\", expected u64"},
      {R"({"speakerCount":1,"segmentSpeakers":[0],"speakerTurns":[{"startMs":0,"endMs":5}]})", 1,
       "parse diarization response: missing field `speakerLabel`"},
      {R"([1])", 1, "parse diarization response: invalid type: sequence, expected a map"},
      {R"({"speakerCount":3,"segmentSpeakers":[0,1,2]})", 4,
       "local speaker detection returned 3 assignments for 4 segments"},
  };
  for (const auto& [output, segments, message] : cases) {
    const auto read = read_response(output, segments);
    ASSERT_FALSE(read) << output;
    EXPECT_EQ(read.error(), message);
  }
  // White space may follow the answer, but other text may not. Only the prefix is fixed, as the
  // rest of the message depends on where the parser stopped.
  const auto trailing = read_response(R"({"speakerCount":1,"segmentSpeakers":[0]} x)", 1);
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().starts_with("parse diarization response: ")) << trailing.error();
}

TEST(DiarizationRequest, WritesTheSegmentsInOrder) {
  const std::vector<common::Segment> segments{{0, 1500, "Hello", 4}, {1500, 2000, "there", std::nullopt}};
  // The invalid byte 0xFF in the path becomes U+FFFD, written as EF BF BD, so the request is
  // always valid UTF-8 here. The first segment's speaker id 4 is not passed on. Comparing the text
  // also fixes the order of the keys.
  EXPECT_EQ(speaker_diarization::request_json("/data/audio-\xff.wav", segments),
            R"({"audioPath":"/data/audio-)"
            "\xEF\xBF\xBD"
            R"(.wav","segments":[{"idx":0,"startMs":0,"endMs":1500,"text":"Hello"},)"
            R"({"idx":1,"startMs":1500,"endMs":2000,"text":"there"}]})");
}

}  // namespace
