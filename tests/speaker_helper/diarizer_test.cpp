// The classical diarizer: its clustering on points whose grouping is known, and the real helper on
// speech made at test time: a two-voice dialogue, and a few recordings of the voice battery with no
// speaker count given.
#include <gtest/gtest.h>

#include <random>

#include "audio/wav_reader.h"
#include "audio_input.h"
#include "clustering.h"
#include "common/json.h"
#include "helper_runner.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"
#include "voice_battery.h"

namespace {

namespace fs = std::filesystem;
using speaker_helper::Hierarchy;

// `per_group` noisy points around each of `centres`, shuffled in runs like a conversation.
std::vector<std::vector<float>> noisy_points(const std::vector<std::vector<float>>& centres, std::size_t per_group,
                                             std::vector<std::size_t>& truth) {
  // The fixed seed gives the same points on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 0.15f);
  std::vector<std::vector<float>> points;
  for (std::size_t i = 0; i < per_group * centres.size(); ++i) {
    // Runs of five: with three centres, points 0 to 4 are group 0, 5 to 9 group 1, 10 to 14 group
    // 2, and 15 starts group 0 again. A `per_group` that is a multiple of five keeps the groups
    // equal in size.
    const std::size_t group = (i / 5) % centres.size();
    std::vector<float> point = centres[group];
    for (auto& value : point) value += noise(random);
    points.push_back(point);
    // The truth is appended to and not cleared first, so the caller passes it in empty.
    truth.push_back(group);
  }
  return points;
}

// The same partition, whatever the numbers.
void expect_same_partition(const std::vector<std::size_t>& labels, const std::vector<std::size_t>& truth) {
  ASSERT_EQ(labels.size(), truth.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      // Only whether two points share a group is compared: labels {1, 1, 0} match the truth {0, 0,
      // 2}, while {1, 0, 0} fail at points 0 and 1.
      ASSERT_EQ(labels[i] == labels[j], truth[i] == truth[j]) << i << " and " << j;
    }
  }
}

TEST(Clustering, FindsTheGroupsByCountInOneOrTwoStages) {
  const std::vector<std::vector<float>> centres{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}};
  std::vector<std::size_t> truth;
  const auto points = noisy_points(centres, 60, truth);
  // Three centres of 60 points make 180, which fit in one block of 1000 but not in one of 40, so
  // both ways of building are held to the same truth.
  for (const std::size_t block : {1000u, 40u}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    const Hierarchy hierarchy = Hierarchy::build(points, block, 8);
    expect_same_partition(hierarchy.cut(3), truth);
    EXPECT_EQ(hierarchy.cut(1), std::vector<std::size_t>(points.size(), 0));
  }
  const auto labels = Hierarchy::build(points, 1000, 8).cut(3);
  // The partition check ignores the numbers themselves, so the numbering is tested here: the first
  // point must get label 0.
  EXPECT_EQ(labels.front(), 0u) << "numbered by first appearance";
}

TEST(Clustering, CountsAreCappedAndEdgeSizesWork) {
  EXPECT_TRUE(Hierarchy::build({}, 100, 8).cut(2).empty());
  // Asking for five clusters of one or two points must give each point its own label, not fail.
  EXPECT_EQ(Hierarchy::build({{1, 0}}, 100, 8).cut(5), std::vector<std::size_t>{0});
  EXPECT_EQ(Hierarchy::build({{1, 0}, {0, 1}}, 100, 8).cut(5), (std::vector<std::size_t>{0, 1}));
  // The first two points are almost parallel, so a cut at two must join them and leave the zero
  // vector alone. Having no direction, that one could not be scaled to unit length without
  // dividing by zero.
  EXPECT_EQ(Hierarchy::build({{1, 0}, {1, 0.01f}, {0, 0}}, 100, 8).cut(2), (std::vector<std::size_t>{0, 0, 1}))
      << "a zero vector is a point of its own, never a crash";
}

// Runs the real helper on the dialogue with one segment per turn; answers the parsed answer.
common::Json diarize_dialogue(const std::vector<std::string>& extra) {
  testing_support::TempDir folder;
  std::vector<std::pair<std::int64_t, std::int64_t>> turns;
  for (int turn = 0; turn < media_testing::kDialogueTurns; ++turn) {
    const std::int64_t start = turn * media_testing::kDialogueSlotMs;
    // The segment starts 100 ms into its slot, but its end is counted from the start of the slot,
    // so it lasts 100 ms less than kDialogueSpeechMs.
    turns.emplace_back(start + 100, start + media_testing::kDialogueSpeechMs);
  }
  speaker_helper_testing::write_request(folder / "request.json", media_testing::two_voice_dialogue().string(), turns);
  std::vector<std::string> arguments{"--request", (folder / "request.json").string(), "--download-base",
                                     (folder / "cache").string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const auto run = speaker_helper_testing::run_helper(arguments);
  // These are EXPECT checks because ASSERT returns without a value, which does not compile in a
  // function that returns Json.
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  auto answer = common::parse_json(run.standard_output);
  EXPECT_TRUE(answer) << run.standard_output;
  return answer.value_or(common::Json::object());
}

// A fatal check in here ends only this function; the test that called it goes on to its own
// checks.
void expect_alternating_speakers(const common::Json& answer) {
  const auto& speakers = answer["segmentSpeakers"];
  ASSERT_EQ(speakers.size(), static_cast<std::size_t>(media_testing::kDialogueTurns)) << answer.dump();
  // A segment's speaker may be something other than a number. Without this check, a null beside a
  // 0 would pass as two different speakers below.
  ASSERT_TRUE(speakers[0].is_number() && speakers[1].is_number()) << answer.dump();
  EXPECT_NE(speakers[0], speakers[1]) << answer.dump();
  for (std::size_t turn = 2; turn < speakers.size(); ++turn) {
    // Even turns are held against turn 0 and odd ones against turn 1, so turn 5 must have the
    // speaker of turn 1.
    EXPECT_EQ(speakers[turn], speakers[turn % 2]) << "turn " << turn << ": " << answer.dump();
  }
  // The loop below would pass without checking anything if the list were empty.
  ASSERT_FALSE(answer["speakerTurns"].empty());
  for (const auto& turn : answer["speakerTurns"]) EXPECT_LT(turn["startMs"], turn["endMs"]);
}

TEST(SpeakerHelperOnSpeech, SplitsTheDialogueAsTheScriptDoes) {
  const auto answer = diarize_dialogue({"--expected-speakers", "2"});
  expect_alternating_speakers(answer);
  EXPECT_EQ(answer["speakerCount"], 2);
}

TEST(SpeakerHelperOnSpeech, FindsTwoSpeakersWithoutBeingTold) {
  const auto answer = diarize_dialogue({});
  expect_alternating_speakers(answer);
  EXPECT_EQ(answer["speakerCount"], 2);
}

// Single voices stay one speaker (however short, or changed in pitch), and voices clearly apart are
// each found, with every sentence on its own voice.
TEST(SpeakerHelperOnSpeech, TheQuickVoiceBatteryIsJudgedRightWithoutACount) {
  // One folder serves all cases: the speech and request files are written anew under the same
  // names each round, while the cache folder is shared by the runs.
  testing_support::TempDir folder;
  const auto cases = spoken_dialogue::quick_battery();
  // Keeps an empty or shrunken battery from passing unnoticed.
  ASSERT_GE(cases.size(), 4u);
  for (const auto& battery_case : cases) {
    const auto& name = battery_case.conversation.name;
    SCOPED_TRACE(name);
    const auto spoken = spoken_dialogue::speak(battery_case.conversation, folder / "speech.wav");
    ASSERT_TRUE(spoken) << spoken.error();
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;
    // The segments keep the order of the spoken sentences, so the speakers in the answer can be
    // scored against them position by position.
    for (const auto& segment : *spoken) segments.emplace_back(segment.start_ms, segment.end_ms);
    speaker_helper_testing::write_request(folder / "request.json", (folder / "speech.wav").string(), segments);
    const auto run = speaker_helper_testing::run_helper(
        {"--request", (folder / "request.json").string(), "--download-base", (folder / "cache").string()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const auto answer = common::Json::parse(run.standard_output);
    std::vector<std::optional<std::int64_t>> speakers;
    for (const auto& speaker : answer["segmentSpeakers"]) {
      // A segment without a speaker keeps its place as an empty optional; leaving it out would
      // shift every later speaker onto the wrong sentence.
      speakers.push_back(speaker.is_number() ? std::optional(speaker.get<std::int64_t>()) : std::nullopt);
    }
    const auto score = spoken_dialogue::score(*spoken, speakers, answer["speakerCount"].get<std::size_t>());
    // The right number of speakers can still come with sentences on the wrong voice, so the count
    // and the assignment are checked separately.
    EXPECT_EQ(score.speakers, score.voices) << answer.dump();
    EXPECT_EQ(score.segments_right, score.segments) << answer.dump();
  }
}

TEST(AudioInput, MixesChannelsDownInBlocks) {
  testing_support::TempDir folder;
  const fs::path stereo = folder / "stereo.wav";
  // The two channels carry different tones, so taking one channel alone would not give the mean
  // that is expected below.
  media_testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=16000", "-f", "lavfi",
                             "-i", "sine=frequency=1000:duration=1:sample_rate=16000", "-filter_complex",
                             "[0:a][1:a]join=inputs=2:channel_layout=stereo[a]", "-map", "[a]", "-c:a", "pcm_s16le",
                             stereo.string()});
  auto interleaved = audio::WavReader::open(stereo);
  ASSERT_TRUE(interleaved) << interleaved.error();
  const auto samples = interleaved->read_all_samples();
  ASSERT_TRUE(samples) << samples.error();

  auto input = speaker_helper::AudioInput::open(stereo);
  ASSERT_TRUE(input) << input.error();
  std::vector<float> mono;
  std::vector<float> block(999);  // blocks that do not divide the file
  for (;;) {
    const auto got = input->read(block.data(), block.size());
    ASSERT_TRUE(got) << got.error();
    if (*got == 0) break;
    // Only the first `*got` values are new; a short last read leaves samples of the previous block
    // behind them.
    mono.insert(mono.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  // Checked before the loop, as it keeps the index 2 * frame + 1 inside the interleaved samples.
  // Frame 3, for example, is the mean of samples 6 and 7.
  ASSERT_EQ(mono.size() * 2, samples->size());
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    ASSERT_FLOAT_EQ(mono[frame], ((*samples)[2 * frame] + (*samples)[2 * frame + 1]) / 2) << frame;
  }
}

TEST(SpeakerHelperOnSpeech, AudioThatCannotBeReadFailsWithOneLine) {
  testing_support::TempDir folder;
  testing_support::write_text(folder / "not.wav", "not a wav file at all");
  // This file exists but has no WAVE header, while gone.wav is never written, so one run fails on
  // the content and the other on opening.
  speaker_helper_testing::write_request(folder / "bad.json", (folder / "not.wav").string(), {{0, 1000}});
  speaker_helper_testing::write_request(folder / "gone.json", (folder / "gone.wav").string(), {{0, 1000}});
  const std::vector<std::pair<std::string, std::string>> cases{
      {"bad.json", "not a RIFF WAVE file\n"}, {"gone.json", "No such file or directory (os error 2)\n"}};
  for (const auto& [request, line] : cases) {
    const auto run = speaker_helper_testing::run_helper(
        {"--request", (folder / request).string(), "--download-base", (folder / "cache").string()});
    EXPECT_EQ(run.exit_code, 1);
    // The whole stream is compared, line break included, so a second line of output would fail the
    // test too.
    EXPECT_EQ(run.standard_error, line);
    EXPECT_EQ(run.standard_output, "");
  }
}

}  // namespace
