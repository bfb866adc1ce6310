// The Parakeet runner against stand-in helper programs: the command line it gets, every way a run
// can end with its exact text, the progress steps, and the temporary WAV file gone every time.
#include "parakeet/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "audio/wav_reader.h"
#include "common/process.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Puts a linked real ffmpeg and a scripted helper into one program folder, and hands the runner
// its own temporary folder as an argument. That folder holds nothing else, so a test can detect a
// leftover WAV file by checking that it is empty.
class ParakeetRuns : public ::testing::Test {
 protected:
  ParakeetRuns() {
    fs::create_directories(bin());
    fs::create_directories(temp());
    fs::create_symlink(media_testing::program_folder() / "ffmpeg", bin() / "ffmpeg");
    common::set_program_dir_override(bin());
  }
  ~ParakeetRuns() override { common::set_program_dir_override(std::nullopt); }

  fs::path bin() const { return root / "bin"; }
  fs::path temp() const { return root / "tmp"; }
  fs::path args_file() const { return root / "helper-args"; }
  fs::path copied_wav() const { return root / "helper-input.wav"; }

  // The stand-in helper: notes its arguments and keeps a copy of its input, then runs `body`.
  void helper(const std::string& body) {
    // "$6" is the value after --audio-path, the third of the option pairs. The input is copied
    // because the runner deletes the original, and the arguments are stored one per line for later
    // comparison.
    const fs::path path = bin() / "murmelo-parakeet-helper";
    testing_support::write_text(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file().string() + "'\ncp \"$6\" '" +
                                          copied_wav().string() + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }

  // Runs one job to its end on the calling thread. The cancel flag is set before the runner
  // starts, so a cancelled run needs no timing.
  common::Result<common::ModelRunResult> run(const fs::path& media, bool cancelled = false) {
    auto cancel = std::make_shared<std::atomic<bool>>(cancelled);
    return parakeet::run_blocking(
        app, {"job_p", media.string(), model_manager::ParakeetVariant::V0_6bV3, "de", cancel, temp()});
  }

  // Collects the steps of every run made so far on this app, so a test with several runs sees them
  // one after another.
  std::vector<std::uint32_t> percents() const {
    std::vector<std::uint32_t> found;
    for (const auto& event : app.events_named("transcription:progress")) {
      EXPECT_EQ(event.payload["jobId"], "job_p");
      found.push_back(event.payload["percent"].get<std::uint32_t>());
    }
    return found;
  }

  bool temp_is_empty() const { return fs::is_empty(temp()); }

  TempDir root;
  testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").string()};
  testing_support::WatchedApp app;
};

// The static is initialised on the first call, and later calls return the same path.
const fs::path& tone() {
  static const fs::path path = media_testing::tone_440("wav");
  return path;
}

// "Hello", " world" and "." join into one segment from 0 to 950 ms. "lost" starts and ends at
// 1000, so it has no length and is dropped. "Next" begins at 4000 and forms the second segment.
// The script also records the mode of the WAV file while it still exists.
TEST_F(ParakeetRuns, HandsTheHelperAPrivateWavAndGroupsItsWords) {
  helper(R"sh(echo '  {"text":"Hello world. Next","detectedLanguage":"de","wordSpans":[
    {"startMs":0,"endMs":400,"text":"Hello"},{"startMs":450,"endMs":900,"text":" world"},
    {"startMs":900,"endMs":950,"text":"."},{"startMs":1000,"endMs":1000,"text":"lost"},
    {"startMs":4000,"endMs":4300,"text":"Next"}]}  '
stat -c %a "$6" > "$(dirname "$0")/../helper-mode")sh");
  const auto result = run(tone());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->segments.size(), 2u);
  EXPECT_EQ(result->segments[0].text, "Hello world.");
  EXPECT_EQ(result->segments[0].start_ms, 0);
  EXPECT_EQ(result->segments[0].end_ms, 950);
  EXPECT_EQ(result->segments[1].text, "Next");
  // word_spans runs parallel to segments: entry 0 holds the three words that make up the first
  // segment.
  ASSERT_EQ(result->word_spans.size(), 2u);
  EXPECT_EQ(result->word_spans[0].size(), 3u);
  EXPECT_EQ(result->detected_language, "de");
  EXPECT_EQ(percents(), (std::vector<std::uint32_t>{0, 12, 24, 48, 100}));
  EXPECT_TRUE(temp_is_empty());

  const std::string args = testing_support::read_text(args_file());
  const fs::path model_dir = root / "data" / "Murmelo" / "models" / "parakeet" / "parakeet-tdt-0.6b-v3";
  // Cuts the WAV path out of the recorded arguments, 13 being the length of "--audio-path" and its
  // line break. The test doesn't know the name beforehand, so it is put back into the expected
  // text and its folder and prefix are checked separately.
  const std::string wav_name =
      args.substr(args.find("--audio-path\n") + 13, args.find("\n--language") - 13 - args.find("--audio-path\n"));
  EXPECT_EQ(args, "--model-id\nparakeet-tdt-0.6b-v3\n--model-dir\n" + model_dir.string() + "\n--audio-path\n" +
                      wav_name + "\n--language\nde\n");
  EXPECT_EQ(fs::path(wav_name).parent_path(), temp());
  EXPECT_TRUE(fs::path(wav_name).filename().string().starts_with("murmelo-parakeet-"));
  // Only the owner may read or write the recording, and this was measured during the run.
  EXPECT_EQ(testing_support::read_text(root / "helper-mode"), "600\n");
  auto wav = audio::WavReader::open(copied_wav());
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->format().sample_rate, 16000u);
  EXPECT_EQ(wav->format().channels, 1);
  EXPECT_EQ(wav->format().bits_per_sample, 16);
  // The count must match exactly, so neither resampling nor writing may lose or add a sample.
  EXPECT_EQ(wav->sample_count(), static_cast<std::uint64_t>(media_testing::kToneSeconds * 16000));
}

// For a failed exit, standard error comes first, then standard output, then the exit status or
// signal. The text is trimmed, and "ignored" on standard output doesn't displace it. For a zero
// exit the output is checked as UTF-8 and then parsed: the bad byte follows the nine characters
// {"text":" and so has offset 9. Column 11 is the closing brace of the short reply, and column 37
// the closing quote of the repeated key.
TEST_F(ParakeetRuns, EveryFailedHelperRunEndsWithItsTextAndLeavesNoWav) {
  const struct {
    const char* name;
    std::string body;
    std::string error;  // exact, or the start when it ends with "..."
  } cases[] = {
      {"exit 2, silent", "exit 2", "native Parakeet transcription failed: exited with status 2"},
      {"killed by a signal", "kill -9 $$", "native Parakeet transcription failed: exited with signal 9"},
      {"its own words on standard error", "echo '  model is damaged  ' >&2; echo ignored; exit 1",
       "native Parakeet transcription failed: model is damaged"},
      {"only standard output", "echo 'out only'; exit 3", "native Parakeet transcription failed: out only"},
      {"output that is not UTF-8", "printf '{\"text\":\"\\377\"}'",
       "decode Parakeet helper output: invalid utf-8 sequence at byte 9"},
      {"no reply at all", "true", "parse Parakeet helper response: ..."},
      {"a reply without words", "echo '{\"text\":\"\"}'",
       "parse Parakeet helper response: missing field `wordSpans` at line 1, column 11"},
      {"a key given twice", "echo '{\"text\":\"\",\"wordSpans\":[],\"wordSpans\":[]}'",
       "parse Parakeet helper response: duplicate field `wordSpans` at line 1, column 37"},
  };
  for (const auto& c : cases) {
    helper(c.body);
    const auto result = run(tone());
    ASSERT_FALSE(result) << c.name;
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << c.name << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_TRUE(fs::exists(copied_wav())) << c.name << ": the helper ran";
    EXPECT_TRUE(temp_is_empty()) << c.name;
    // Removes the copy so that its presence in the next round proves that round's helper ran.
    fs::remove(copied_wav());
  }
  // Every run went as far as the helper, and no further.
  std::vector<std::uint32_t> expected;
  // Eight cases with four steps each give 32 values. None of them is 100, which is reported for a
  // finished run.
  for (std::size_t i = 0; i < std::size(cases); ++i) expected.insert(expected.end(), {0, 12, 24, 48});
  EXPECT_EQ(percents(), expected);
}

// The first word has no length and the second has only blanks for text, so both are dropped. An
// empty result still counts as success and reaches 100.
TEST_F(ParakeetRuns, AReplyWithoutUsableWordsGivesNoSegmentsAndFinishes) {
  helper(R"(echo '{"text":"","wordSpans":[{"startMs":5,"endMs":5,"text":"a"},{"startMs":1,"endMs":9,"text":"  "}]}')");
  const auto result = run(tone());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->segments.empty());
  EXPECT_EQ(result->detected_language, "");
  EXPECT_EQ(percents().back(), 100u);
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(ParakeetRuns, StopsBeforeTheHelperOnShortAudioACancelOrAMissingHelper) {
  const fs::path short_clip = root / "short.wav";
  media_testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.05", short_clip.string()});
  helper("echo never > '" + (root / "ran").string() + "'");

  auto result = run(short_clip);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Audio too short \u2014 at least 0.1 seconds required");
  // The clip lasts 0.05 seconds, half of the required 0.1. The run stops before the 24 step, so
  // the length is checked ahead of any WAV file.
  EXPECT_EQ(percents(), (std::vector<std::uint32_t>{0, 12}));

  result = run(tone(), /*cancelled=*/true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_FALSE(fs::exists(root / "ran"));
  EXPECT_TRUE(temp_is_empty());

  // With the script gone the run gets as far as starting the program, and the system's "no such
  // file" error comes back. The WAV file must be cleaned up on this path too.
  fs::remove(bin() / "murmelo-parakeet-helper");
  result = run(tone());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "run Parakeet sidecar: No such file or directory (os error 2)");
  EXPECT_TRUE(temp_is_empty());
}

TEST_F(ParakeetRuns, DecodeAndWavFailuresKeepTheirTexts) {
  helper("exit 0");
  const fs::path junk = root / "junk.wav";
  testing_support::write_text(junk, "not audio");
  auto result = run(junk);
  ASSERT_FALSE(result);
  // Only the start is compared, since ffmpeg's own message may follow it.
  EXPECT_TRUE(result.error().starts_with("ffmpeg exited with status 1")) << result.error();

  // Removing the folder leaves decoding intact and makes creating the WAV file the step that
  // fails.
  fs::remove_all(temp());
  result = run(tone());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "create Parakeet wav: No such file or directory (os error 2)");
}

}  // namespace
