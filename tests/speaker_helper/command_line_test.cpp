// The speaker helper's command line and its early answers: every refusal with its exact line, and
// the empty request answered without touching the audio or the model folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "arguments.h"
#include "helper_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using speaker_helper_testing::run_helper;
using testing_support::TempDir;
using testing_support::write_text;

// Compared byte for byte, so the order of the keys and the absence of spaces matter too.
constexpr const char* kEmptyAnswer = R"({"speakerCount":0,"segmentSpeakers":[],"speakerTurns":[]})";

class SpeakerHelperCommandLine : public ::testing::Test {
 protected:
  // The audio path leads nowhere on purpose: a helper that tried to open it would fail instead of
  // giving the empty answer.
  SpeakerHelperCommandLine() { write_text(empty_request(), R"({"audioPath":"/nowhere/audio.wav","segments":[]})"); }
  fs::path empty_request() const { return folder_ / "empty.json"; }
  // The fixture only names this folder and does not create it, so its existence after a run would
  // show that the helper had made it.
  std::string base() const { return (folder_ / "models").string(); }
  TempDir folder_;
};

TEST_F(SpeakerHelperCommandLine, RefusesBadCommandLinesWithOneExactLine) {
  const std::string request = empty_request().string(), models = base();
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  // Arguments are read from left to right, and an option takes whatever comes next as its value.
  // In the last row "--request" therefore swallows "--download-base", and the folder is left over
  // as the unknown argument. Names are compared with their case. If both required options are
  // missing, the request is the one reported.
  const std::vector<Case> cases{
      {{}, "missing required --request argument"},
      {{"--download-base", models}, "missing required --request argument"},
      {{"--request", request}, "missing required --download-base argument"},
      {{"--request"}, "missing value for --request"},
      {{"--request", request, "--download-base"}, "missing value for --download-base"},
      {{"--request", request, "--download-base", models, "--expected-speakers"},
       "missing value for --expected-speakers"},
      {{"--request", request, "--download-base", models, "--verbose"}, "unknown argument: --verbose"},
      {{"--REQUEST", request}, "unknown argument: --REQUEST"},
      {{"--request", "--download-base", models}, "unknown argument: " + models},
  };
  // Each refusal must exit with 1, write its line to standard error and leave standard output
  // empty, since that is where an answer would be.
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.line);
    const auto run = run_helper(refusal.arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, refusal.line + "\n");
    EXPECT_EQ(run.standard_output, "");
  }
}

TEST(SpeakerHelperArguments, ExpectedSpeakerCounts) {
  // The whole value must be a decimal number, so a space on either side or a fraction is refused,
  // and so is a number too large for 64 bits. All of them share one message, whether the value is
  // too small or no number.
  const std::vector<std::string> refused{
      "1", "0", "-3", "two", " 3", "2.5", "", "+", "+-3", "3 ", "99999999999999999999"};
  for (const auto& value : refused) {
    const auto parsed =
        speaker_helper::parse_arguments({"--request", "r", "--download-base", "b", "--expected-speakers", value});
    ASSERT_FALSE(parsed) << value;
    EXPECT_EQ(parsed.error(), "expected speakers must be 2 or greater") << value;
  }
  // One leading plus sign and leading zeros are accepted, and 007 is read as 7.
  const std::vector<std::pair<std::string, std::int64_t>> accepted{{"2", 2}, {"+3", 3}, {"1000", 1000}, {"007", 7}};
  for (const auto& [value, count] : accepted) {
    const auto parsed =
        speaker_helper::parse_arguments({"--request", "r", "--download-base", "b", "--expected-speakers", value});
    ASSERT_TRUE(parsed) << value << ": " << parsed.error();
    EXPECT_EQ(parsed->expected_speakers, count);
  }
  // A repeated option replaces the earlier value, for the path and for the count alike.
  const auto last_wins =
      speaker_helper::parse_arguments({"--request", "first", "--download-base", "b", "--request", "second",
                                       "--expected-speakers", "5", "--expected-speakers", "2"});
  ASSERT_TRUE(last_wins) << last_wins.error();
  EXPECT_EQ(last_wins->request_path, "second");
  EXPECT_EQ(last_wins->expected_speakers, 2);
  // Without the option the count stays empty, which is different from any number.
  EXPECT_FALSE(speaker_helper::parse_arguments({"--request", "r", "--download-base", "b"})->expected_speakers);
}

TEST_F(SpeakerHelperCommandLine, AnEmptyRequestIsAnsweredWithoutAudioOrModels) {
  // The first request path does not exist. Since the last one wins, it must not be opened, or the
  // run would fail.
  const auto run = run_helper({"--request", "/nowhere/first.json", "--request", empty_request().string(),
                               "--download-base", base(), "--expected-speakers", "+3"});
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, kEmptyAnswer) << "no line feed after the answer";
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(fs::exists(base())) << "the model folder is not touched";
}

// Unlike the command line's refusals, these come from reading the request file. An error within a
// segment is preceded by its place, such as "segments[0]: ", while a missing key at the top level
// stands alone.
TEST_F(SpeakerHelperCommandLine, ABadRequestFailsWithTheReadersText) {
  struct Case {
    std::string content;  // empty: no file at all
    std::string line;
  };
  const std::vector<Case> cases{
      {"", "No such file or directory (os error 2)"},
      {R"({"segments":[]})", "missing field `audioPath`"},
      {R"({"audioPath":"a.wav","segments":[{"idx":0,"startMs":0,"endMs":5}]})", "segments[0]: missing field `text`"},
      {R"({"audioPath":"a.wav","segments":[{"startMs":0,"endMs":5,"text":"x"}]})", "segments[0]: missing field `idx`"},
      {R"({"audioPath":"a.wav","segments":[{"idx":0,"startMs":"0","endMs":5,"text":"x"}]})",
       "segments[0]: invalid type: string \"0\", expected i64"},
      {R"({"audioPath":"a.wav","segments":{}})", "segments: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const fs::path request = folder_ / "request.json";
    // The rows share one path, so the file of the previous row has to go first; a row without
    // content would otherwise read it. Removing a file that does not exist is no error.
    fs::remove(request);
    if (!c.content.empty()) write_text(request, c.content);
    const auto run = run_helper({"--request", request.string(), "--download-base", base()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, c.line + "\n");
    EXPECT_EQ(run.standard_output, "");
  }
  const fs::path malformed = folder_ / "malformed.json";
  // The text breaks off after the colon, so the parser itself fails before any field is looked up.
  write_text(malformed, "{\"audioPath\":");
  const auto run = run_helper({"--request", malformed.string(), "--download-base", base()});
  EXPECT_EQ(run.exit_code, 1);
  // The wording after this prefix belongs to the JSON library and is not compared.
  EXPECT_TRUE(run.standard_error.starts_with("[json.exception.parse_error")) << run.standard_error;
  // Exactly one line feed means that the library's message also arrives as a single line, like the
  // helper's own.
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1);
}

}  // namespace
