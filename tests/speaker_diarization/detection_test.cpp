// Speaker detection around the helper program: stand-in helpers for every way a run can fail
// (each failure's exact text, and both transient files removed every time), the arguments and
// files the helper is given, and the real helper on a two-voice dialogue.
#include "speaker_diarization/detection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "audio/wav_reader.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/process.h"
#include "media_support/media_fixtures.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

const std::vector<common::Segment> kFourSegments{{0, 1000, "one", std::nullopt},
                                                 {1000, 2000, "two", std::nullopt},
                                                 {2000, 3000, "three", std::nullopt},
                                                 {3000, 3900, "four", std::nullopt}};

// Gives each test its own data folder and its own program folder, where a shell script takes the
// helper's place. Tests write the script with stand_in(), run detect() and then look at the
// result, at the copies the script made and at what is left in the working folder.
class Detection : public ::testing::Test {
 protected:
  Detection() {
    fs::create_directories(programs());
    fs::create_symlink(media_testing::program_folder() / "ffmpeg", programs() / "ffmpeg");
    common::set_program_dir_override(programs());
  }
  // The override is global to the process and would otherwise reach the next test, pointing at a
  // folder that no longer belongs to it.
  ~Detection() override { common::set_program_dir_override(std::nullopt); }

  fs::path programs() const { return folder.path() / "programs"; }
  fs::path work() const { return folder.path() / "Murmelo" / "speaker-diarization"; }

  // A stand-in helper: a shell script with `body`; it saves its arguments, the request and the
  // audio it was given beside the programs before running the body.
  void stand_in(const std::string& body) {
    const fs::path script = programs() / "murmelo-speaker-helper";
    // The request path is "$2" because "--request" is the first argument, and the audio is looked
    // for in the same folder. Copies are needed since detection removes both files after the run.
    // A copy that fails does not stop the script, and the body comes last, so its exit status is
    // the one detection sees.
    write_text(script,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"" +
                   (folder.path() / "arguments").string() +
                   "\"\n"
                   "cp \"$2\" \"" +
                   (folder.path() / "request.json").string() +
                   "\"\n"
                   "cp \"$(dirname \"$2\")\"/audio-*.wav \"" +
                   (folder.path() / "audio.wav").string() + "\"\n" + body + "\n");
    // The script is started as a program, so it needs the execute permission that a freshly
    // written text file lacks.
    fs::permissions(script, fs::perms::owner_all);
  }

  common::Result<speaker_diarization::DiarizationResult> detect(
      std::optional<std::uint8_t> expected = std::nullopt,
      const std::vector<common::Segment>& segments = kFourSegments) {
    return speaker_diarization::detect_speakers(app, media_testing::tone_440("wav").string(), segments, expected);
  }

  // Only the cache folder is left in the working folder.
  void expect_only_cache_left() {
    std::vector<std::string> names;
    // A leftover request or audio file would add a name to this list. With a single name expected,
    // the order of the directory entries does not matter.
    for (const auto& entry : fs::directory_iterator(work())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"cache"});
  }

  // Must stay the first member: data_home is initialised from its path, and members are built in
  // the order of declaration and destroyed in reverse.
  testing_support::TempDir folder;
  testing_support::ScopedEnv data_home{"XDG_DATA_HOME", folder.path().string()};
  testing_support::FakeApp app;
};

TEST_F(Detection, EveryFailureHasItsTextAndLeavesOnlyTheCache) {
  const std::string answer4 = R"({"speakerCount":1,"segmentSpeakers":[0,0,0,0]})";
  // The first four rows show where the message comes from: standard error, else trimmed standard
  // output, else the exit status or the signal. The other rows exit with 0 and fail on their
  // answer. In the fifth, the shell's printf turns \377 into the byte 0xFF, which follows the 18
  // bytes of {"speakerCount":1, and so has index 18.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"echo 'expected speakers must be 2 or greater' >&2; exit 1",
       "local speaker detection failed: expected speakers must be 2 or greater"},
      {"echo '  only output  '; exit 3", "local speaker detection failed: only output"},
      {"exit 2", "local speaker detection failed: exited with status 2"},
      {"kill -9 $$", "local speaker detection failed: exited with signal 9"},
      {"printf '{\"speakerCount\":1,\\377}'", "decode speaker detection output: invalid utf-8 sequence from index 18"},
      {"printf 'not json'", "parse diarization response: "},
      {"printf '{\"speakerCount\":1,\"speakerCount\":1,\"segmentSpeakers\":[0,0,0,0]}'",
       "parse diarization response: duplicate field `speakerCount`"},
      {"printf '{\"speakerCount\":1,\"segmentSpeakers\":[0,0,0]}'",
       "local speaker detection returned 3 assignments for 4 segments"},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body);
    stand_in(body);
    const auto result = detect();
    // ASSERT, because error() may only be read once the result is known to be a failure.
    ASSERT_FALSE(result);
    // Only the start is compared, since for "not json" the JSON parser's own words follow the
    // prefix.
    EXPECT_TRUE(result.error().starts_with(message)) << result.error();
    expect_only_cache_left();
  }
  // With the script gone, starting the helper fails instead of the run. The request and the audio
  // must be cleaned up on this path too.
  fs::remove(programs() / "murmelo-speaker-helper");
  const auto missing = detect();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "run local speaker detection: No such file or directory (os error 2)");
  expect_only_cache_left();
}

TEST_F(Detection, TheHelperGetsTheRequestTheAudioAndTheCount) {
  // The answer has white space around it and claims four speakers while only ids 0 and 1 occur.
  // The larger count is kept.
  stand_in(
      "printf ' {\"speakerCount\":4,\"segmentSpeakers\":[0,1,null,1],"
      "\"speakerTurns\":[{\"startMs\":0,\"endMs\":1000,\"speakerLabel\":0}]} \\n'");
  // A count of 0 differs from no count at all: it still has to appear on the command line.
  const auto result = detect(0);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->segment_speakers, (std::vector<std::optional<std::uint64_t>>{0, 1, std::nullopt, 1}));
  EXPECT_EQ(result->speaker_turns.size(), 1u);
  EXPECT_EQ(result->speaker_count, 4u);
  expect_only_cache_left();

  // This reads the script's copy, because the original is already gone at this point.
  const auto request = common::parse_json(read_text(folder.path() / "request.json"));
  ASSERT_TRUE(request) << request.error();
  const fs::path audio = (*request)["audioPath"].get<std::string>();
  EXPECT_EQ(audio.parent_path(), work());
  EXPECT_TRUE(audio.filename().string().starts_with("audio-")) << audio;
  // The whole object is compared, so an additional key such as a speaker would fail here. idx is
  // the position in the list.
  EXPECT_EQ((*request)["segments"][3], common::Json::parse(R"({"idx":3,"startMs":3000,"endMs":3900,"text":"four"})"));
  std::vector<std::string> arguments;
  std::istringstream lines(read_text(folder.path() / "arguments"));
  // The script printed one argument per line, which brings them back exactly as long as none
  // contains a line feed.
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  // ASSERT, because the fixed indexes below need all three pairs of option and value.
  ASSERT_EQ(arguments.size(), 6u);
  EXPECT_EQ(arguments[0], "--request");
  EXPECT_EQ(fs::path(arguments[1]).parent_path(), work());
  EXPECT_EQ(arguments[2], "--download-base");
  EXPECT_EQ(arguments[3], (work() / "cache").string());
  EXPECT_EQ(arguments[4], "--expected-speakers");
  EXPECT_EQ(arguments[5], "0") << "the count goes as given; the helper refuses it";

  auto wav = audio::WavReader::open(folder.path() / "audio.wav");
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->format().sample_rate, 16000u);
  EXPECT_EQ(wav->format().channels, 1u);
  EXPECT_EQ(wav->format().bits_per_sample, 16u);
  // Samples divided by the rate give seconds. The tolerance of 0.05 s allows 800 samples more or
  // less from the conversion.
  EXPECT_NEAR(static_cast<double>(wav->sample_count()) / 16000, media_testing::kToneSeconds, 0.05);
}

TEST_F(Detection, NoSegmentsMeansNoFilesAndNoHelper) {
  stand_in("exit 1");
  const auto result = detect(2, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, speaker_diarization::DiarizationResult{});
  // Not even the cache folder is made, so the empty list is answered before any folder is created.
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(Detection, FoldersThatCannotBeMadeFailWithTheirPrefix) {
  stand_in("exit 1");
  // Only the parent is made, so that a plain file can take the place of the working folder and
  // block its creation.
  fs::create_directories(work().parent_path());
  write_text(work(), "a file where the folder belongs");
  const auto blocked = detect();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("speaker detection mkdir: ")) << blocked.error();
  // The working folder must now be real, or the first check would fail again and the one for the
  // cache would not be reached.
  fs::remove(work());
  fs::create_directories(work());
  write_text(work() / "cache", "a file where the cache belongs");
  const auto no_cache = detect();
  ASSERT_FALSE(no_cache);
  EXPECT_TRUE(no_cache.error().starts_with("speaker detection cache mkdir: ")) << no_cache.error();
}

TEST_F(Detection, ADataFolderWhoseNameIsNotUtf8IsRefusedBeforeTheHelperRuns) {
  // The file "ran" is the evidence: it exists only if the helper was started.
  stand_in("touch \"" + (folder.path() / "ran").string() + "\"");
  // The byte 0xFF cannot occur in UTF-8, while a Linux file name may contain it. The folder can
  // therefore be created and the refusal comes only when its path is checked.
  const fs::path odd = folder.path() / "odd-\xff";
  testing_support::ScopedEnv odd_home{"XDG_DATA_HOME", odd.string()};
  const auto result = detect();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "speaker detection request path is not valid UTF-8");
  EXPECT_FALSE(fs::exists(folder.path() / "ran"));
  // work() still names the usual data folder, so the odd one is counted directly. A single entry
  // means that no request or audio file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(odd / "Murmelo" / "speaker-diarization"), fs::directory_iterator()), 1)
      << "only the cache folder is left";
}

TEST_F(Detection, TwoDetectionsInOneMillisecondKeepTheirOwnFiles) {
  // With the clock standing still, both detections get the same time for their file names, and the
  // time alone cannot tell them apart.
  common::set_fake_clock(1700000000000);
  fs::create_directories(work());
  // These files already hold the plain names, so detection has to pick others and must neither
  // overwrite nor remove these.
  write_text(work() / "request-1700000000000.json", "another detection's request");
  write_text(work() / "audio-1700000000000.wav", "another detection's audio");
  // Appending with >> collects the request path of both runs in one file, one line each, to be
  // compared after the files themselves are gone.
  stand_in("echo \"$2\" >> \"" + (folder.path() / "requests").string() +
           "\"; printf '{\"speakerCount\":1,\"segmentSpeakers\":[0,0,0,0]}'");
  const auto first = detect();
  const auto second = detect();
  // The clock is reset before the first ASSERT, because a failing ASSERT leaves the test at once
  // and would hand the fake clock to later tests.
  common::set_fake_clock(std::nullopt);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  std::istringstream lines(read_text(folder.path() / "requests"));
  std::string one, two;
  ASSERT_TRUE(std::getline(lines, one) && std::getline(lines, two));
  EXPECT_NE(one, two);
  // The dash after the time shows that something was added to the taken name
  // "request-1700000000000.json".
  EXPECT_TRUE(fs::path(one).filename().string().starts_with("request-1700000000000-")) << one;
  EXPECT_EQ(read_text(work() / "request-1700000000000.json"), "another detection's request");
  EXPECT_EQ(read_text(work() / "audio-1700000000000.wav"), "another detection's audio");
}

TEST_F(Detection, TheRealHelperTellsTheTwoVoicesApart) {
  // This replaces the folder set by the fixture, so the real helper is found. The fixture's
  // destructor clears it like the other.
  common::set_program_dir_override(media_testing::program_folder());
  std::vector<common::Segment> turns;
  for (int turn = 0; turn < media_testing::kDialogueTurns; ++turn) {
    const std::int64_t start = turn * media_testing::kDialogueSlotMs;
    // Each segment begins 100 ms into its slot and ends where the slot's speech ends, which keeps
    // the silence between turns out of it.
    turns.push_back({start + 100, start + media_testing::kDialogueSpeechMs, "words", std::nullopt});
  }
  const auto result = speaker_diarization::detect_speakers(app, media_testing::two_voice_dialogue().string(), turns, 2);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->segment_speakers.size(), turns.size());
  EXPECT_EQ(result->speaker_count, 2u);
  // Which voice gets which number is up to the diarizer, so only equal and different are checked,
  // not fixed ids.
  EXPECT_NE(result->segment_speakers[0], result->segment_speakers[1]);
  for (std::size_t turn = 2; turn < turns.size(); ++turn) {
    // The voices alternate, so even turns must match turn 0 and odd ones turn 1.
    EXPECT_EQ(result->segment_speakers[turn], result->segment_speakers[turn % 2]) << turn;
  }
  expect_only_cache_left();
}

}  // namespace
