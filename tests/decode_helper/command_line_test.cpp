// The decode helper's command line: every refusal with its exact line, and the values it accepts.
#include <gtest/gtest.h>

#include "audio/wav_reader.h"
#include "helper_runner.h"
#include "media_support/media_fixtures.h"
#include "media_support/signal_checks.h"
#include "support/temp_dir.h"

namespace {

using decode_helper_testing::run_helper;
using testing_support::TempDir;

// One command line to refuse and the text expected on standard error, without the newline that the
// test adds.
struct RefusalCase {
  std::vector<std::string> arguments;
  std::string line;
};

class DecodeHelperCommandLine : public ::testing::Test {
 protected:
  static std::string tone() { return media_testing::tone_440("wav").string(); }
  std::string out() const { return (folder_ / "out.wav").string(); }
  TempDir folder_;
};

TEST_F(DecodeHelperCommandLine, RefusesBadCommandLinesWithOneExactLine) {
  const std::string in = tone(), o = out();
  // An option takes the next argument as its value, whatever that looks like: in --input --output
  // o, the input becomes "--output" and o is left over as unknown. Option names and channel words
  // are matched by exact case. A lone --INPUT is reported as unknown, not as a missing --input, so
  // unknown arguments come before the check for required ones. Refused values are quoted
  // unchanged, which is why " 16000" shows two spaces after the colon.
  const std::vector<RefusalCase> cases{
      {{}, "missing required --input argument"},
      {{"--output", o}, "missing required --input argument"},
      {{"--input", in}, "missing required --output argument"},
      {{"--input", in, "--output"}, "missing value for --output"},
      {{"--input"}, "missing value for --input"},
      {{"--input", in, "--output", o, "--sample-rate"}, "missing value for --sample-rate"},
      {{"--input", in, "--output", o, "--channels"}, "missing value for --channels"},
      {{"--input", in, "--output", o, "extra"}, "unknown argument: extra"},
      {{"--input", in, "--output", o, "--verbose"}, "unknown argument: --verbose"},
      {{"--input", "--output", o}, "unknown argument: " + o},
      {{"--INPUT", in}, "unknown argument: --INPUT"},
      {{"--input", in, "--output", o, "--sample-rate", "0"}, "invalid --sample-rate value: 0"},
      {{"--input", in, "--output", o, "--sample-rate", "-8000"}, "invalid --sample-rate value: -8000"},
      {{"--input", in, "--output", o, "--sample-rate", "fast"}, "invalid --sample-rate value: fast"},
      {{"--input", in, "--output", o, "--sample-rate", " 16000"}, "invalid --sample-rate value:  16000"},
      {{"--input", in, "--output", o, "--sample-rate", "\t16000"}, "invalid --sample-rate value: \t16000"},
      {{"--input", in, "--output", o, "--sample-rate", ""}, "invalid --sample-rate value: "},
      {{"--input", in, "--output", o, "--sample-rate", "16000hz"}, "invalid --sample-rate value: 16000hz"},
      {{"--input", in, "--output", o, "--sample-rate", "nan"}, "invalid --sample-rate value: nan"},
      {{"--input", in, "--output", o, "--channels", "MONO"}, "unsupported --channels value: MONO"},
      {{"--input", in, "--output", o, "--channels", "3"}, "unsupported --channels value: 3"},
      {{"--input", in, "--output", o, "--channels", "0"}, "unsupported --channels value: 0"},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.line);
    const auto run = run_helper(refusal.arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, refusal.line + "\n");
    EXPECT_EQ(run.standard_output, "");
  }
  // One check after the loop covers all the cases, because nothing in the loop removes the file:
  // if one run had written it, it would still be here.
  EXPECT_FALSE(std::filesystem::exists(o)) << "a refused command line must not write anything";
}

TEST_F(DecodeHelperCommandLine, AcceptsFractionalAndExponentRatesAndNamedChannelCounts) {
  struct Accepted {
    std::string rate;
    std::string channels;
    std::uint32_t expected_rate;
    std::uint16_t expected_channels;
  };
  // Rates are rounded to the nearest whole number: 44100.5 gives 44101 and 22050.4 gives 22050. An
  // exponent and a leading plus sign are accepted, although a leading space is refused.
  for (const Accepted& accepted : std::vector<Accepted>{{"44100.5", "stereo", 44101, 2},
                                                        {"1e4", "mono", 10000, 1},
                                                        {"22050.4", "2", 22050, 2},
                                                        {"+8000", "1", 8000, 1}}) {
    SCOPED_TRACE(accepted.rate);
    const auto run = run_helper(
        {"--input", tone(), "--output", out(), "--sample-rate", accepted.rate, "--channels", accepted.channels});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.standard_output, "");
    // The four runs write to the same path. Neighbouring rows expect different formats, so a file
    // left by the row before could not pass for this one.
    auto reader = audio::WavReader::open(out());
    ASSERT_TRUE(reader.has_value()) << reader.error();
    EXPECT_EQ(reader->format().sample_rate, accepted.expected_rate);
    EXPECT_EQ(reader->format().channels, accepted.expected_channels);
    EXPECT_EQ(reader->format().bits_per_sample, 16);
  }
}

TEST_F(DecodeHelperCommandLine, ARateThatRoundsToNothingCannotMakeATargetFormat) {
  // 0.25 is a positive number, so it gets past the check that refuses 0 and -8000, but it rounds
  // to a rate of 0. The failure therefore comes later, with the line for the target format instead
  // of the one for an invalid value.
  const auto run = run_helper({"--input", tone(), "--output", out(), "--sample-rate", "0.25"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error, "Could not create target audio format.\n");
}

TEST_F(DecodeHelperCommandLine, RepeatedOptionKeepsItsLastValue) {
  TempDir own;
  // The pitch of 1000 Hz tells this input from the 440 Hz tone that is given first.
  media_testing::make_tone(own / "high.wav", 1000, 0.5, {"-c:a", "pcm_s16le"});
  // Both repeated options carry two values with different results, 440 or 1000 Hz and two channels
  // or one, so the output shows which value was kept.
  const auto run = run_helper({"--input", tone(), "--input", (own / "high.wav").string(), "--output", out(),
                               "--channels", "2", "--channels", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  auto reader = audio::WavReader::open(out());
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->format().channels, 1);
  // No --sample-rate is given here, so this also fixes the helper's own default of 16000 Hz.
  EXPECT_EQ(reader->format().sample_rate, 16000u);
  auto samples = reader->read_all_samples();
  ASSERT_TRUE(samples.has_value());
  // The tolerance of 3 Hz is small beside the 560 Hz between the two tones.
  EXPECT_NEAR(media_testing::dominant_frequency(*samples, 16000), 1000, 3) << "the second input is the one decoded";
}

}  // namespace
