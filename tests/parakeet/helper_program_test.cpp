// murmelo-parakeet-helper on its own: its command line, the model file check that stands between a
// damaged download and the engine, its input reader, and real runs of the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "arguments.h"
#include "common/json.h"
#include "common/process.h"
#include "media_support/media_fixtures.h"
#include "model_file_check.h"
#include "support/temp_dir.h"
#include "transcriber.h"
#include "wav_input.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const fs::path kTestModel = MURMELO_TEST_PARAKEET_MODEL;
const fs::path kUpstreamModel = MURMELO_UPSTREAM_PARAKEET_MODEL;

fs::path helper_program() { return fs::path(MURMELO_TEST_BIN_DIR) / "murmelo-parakeet-helper"; }

// A model folder holding `bytes` as the 0.6b model file.
fs::path model_folder(const TempDir& root, const std::string& bytes) {
  const fs::path folder = root / "model";
  fs::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // helper opens the file.
  std::ofstream(folder / "parakeet-tdt-0.6b-v3-f16.bin", std::ios::binary) << bytes;
  return folder;
}

fs::path speech_16k(const TempDir& root, double seconds = 3.0) {
  const fs::path path = root / "input.wav";
  media_testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=" + std::to_string(seconds), "-ar",
                             "16000", "-ac", "1", "-c:a", "pcm_s16le", path.string()});
  return path;
}

// Runs the built helper with a fixed model id and language. If the process can't be run, that is
// recorded as a test failure and a default output is returned, so the caller's own checks still
// execute.
common::ProcessOutput run_helper(const fs::path& model_dir, const fs::path& audio) {
  auto output =
      common::run_process(helper_program(), {"--model-id", "parakeet-tdt-0.6b-v3", "--model-dir", model_dir.string(),
                                             "--audio-path", audio.string(), "--language", "auto"});
  EXPECT_TRUE(output) << output.error();
  return output.value_or(common::ProcessOutput{});
}

// The accepted command line puts the options in another order than run_helper does, which shows
// that they are matched by name and not by position.
TEST(ParakeetHelperArguments, TakesTheFourOptionsAndRefusesAnythingElse) {
  const auto parsed = parakeet_helper::parse_arguments(
      {"--language", "en", "--model-id", "parakeet-tdt-1.1b", "--model-dir", "/m", "--audio-path", "/a.wav"});
  ASSERT_TRUE(parsed) << parsed.error();
  // The file name is the model id followed by "-f16.bin", inside the model folder.
  EXPECT_EQ(parakeet_helper::model_file(*parsed), fs::path("/m/parakeet-tdt-1.1b-f16.bin"));
  EXPECT_EQ(parsed->audio_path, "/a.wav");
  EXPECT_EQ(parsed->language, "en");

  // The --verbose case also lacks --audio-path and --language, yet the unknown argument is what
  // gets reported: it is noticed while reading the list, before the check for missing options. The
  // "tiny" case is otherwise complete, so only its id can be refused.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--model-id", "parakeet-tdt-0.6b-v3", "--model-dir", "/m", "--audio-path", "/a"}, "missing --language"},
      {{"--model-id", "tiny", "--model-dir", "/m", "--audio-path", "/a", "--language", "en"}, "unknown model id: tiny"},
      {{"--model-id", "parakeet-tdt-0.6b-v3", "--verbose", "1"}, "unknown argument: --verbose"},
      {{"--model-id"}, "missing value for --model-id"},
      {{}, "missing --model-id"},
  };
  for (const auto& c : cases) {
    const auto refused = parakeet_helper::parse_arguments(c.arguments);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
  }
}

// Takes one good model and damages copies of it in memory, so each case differs from an accepted
// file in a single way. The expected text names the section where reading stopped.
TEST(ParakeetModelCheck, AcceptsCompleteModelsAndNamesWhereADamagedOneBreaks) {
  for (const auto& model : {kTestModel, kUpstreamModel}) {
    const auto checked = parakeet_helper::check_model_file(model);
    EXPECT_TRUE(checked) << model << ": " << checked.error();
  }
  const std::string whole = media_testing::read_bytes(kTestModel);
  std::string bad_magic = whole;
  bad_magic[0] = 'x';
  // The four bytes ff ff ff 7f, read as a little-endian 32-bit number, are 2147483647. The file
  // stays the same length, so it is the value that gets refused and not a missing byte.
  std::string huge_vocabulary = whole;
  // The hyper-parameters start after the magic; the first is the vocabulary size.
  huge_vocabulary.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));

  // The cuts move forward through the file: 30 bytes end inside the hyper-parameters, 200 inside
  // the filters, and three bytes less than the whole inside the last tensor's data. Two extra
  // bytes count as the start of another tensor, which is why "xy" is reported as a truncated
  // header.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "truncated in the magic number"},
      {"not a model", bad_magic, "not a ggml model file"},
      {"cut in the hyper-parameters", whole.substr(0, 30), "truncated in the hyper-parameters"},
      {"cut in the filters", whole.substr(0, 200), "truncated in the mel filters"},
      {"a damaged count", huge_vocabulary, "bad hyper-parameter n_vocab"},
      {"cut in the last tensor", whole.substr(0, whole.size() - 3), "truncated in the data of a tensor"},
      {"bytes after the last tensor", whole + "xy", "truncated in a tensor header"},
  };
  TempDir root;
  for (const auto& c : cases) {
    const fs::path file = root / "model.bin";
    // Each case overwrites the same path, so the old content has to go: a shorter case must not
    // keep the tail of a longer one.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const auto checked = parakeet_helper::check_model_file(file);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.error) << c.name;
  }
}

TEST(ParakeetHelperInput, ReadsOnly16BitMono16kWav) {
  TempDir root;
  const auto samples = parakeet_helper::read_wav_samples(speech_16k(root, 0.5));
  ASSERT_TRUE(samples) << samples.error();
  // Half a second at 16000 samples per second is 8000 samples.
  EXPECT_EQ(samples->size(), 8000u);

  // Each format departs from the accepted one in a single property, the rate, the channel count or
  // the sample type, so the error can be tied to that property.
  const struct {
    std::vector<std::string> format;
    const char* error;
  } cases[] = {
      {{"-ar", "44100", "-ac", "1", "-c:a", "pcm_s16le"}, "read audio: not 16000 samples per second"},
      {{"-ar", "16000", "-ac", "2", "-c:a", "pcm_s16le"}, "read audio: not one channel"},
      {{"-ar", "16000", "-ac", "1", "-c:a", "pcm_f32le"}, "read audio: not 16-bit integer PCM"},
  };
  for (const auto& c : cases) {
    const fs::path path = root / "other.wav";
    std::vector<std::string> arguments = {"-f", "lavfi", "-i", "sine=duration=0.2"};
    // ffmpeg applies output options to the file name that follows them, so the format goes in
    // before the path.
    arguments.insert(arguments.end(), c.format.begin(), c.format.end());
    arguments.push_back(path.string());
    media_testing::run_ffmpeg(arguments);
    const auto refused = parakeet_helper::read_wav_samples(path);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
  }
  const auto missing = parakeet_helper::read_wav_samples(root / "absent.wav");
  ASSERT_FALSE(missing);
  // Only the prefix is fixed here; the rest of the text is left open.
  EXPECT_TRUE(missing.error().starts_with("read audio: ")) << missing.error();
}

// The flag is true on pieces that open a word, and the following pieces are appended until the
// next such piece. Token times count in steps of 10 ms: "f", "ell", "ow" and "," become "fellow,"
// from 128 to 176, which is 1280 to 1760 ms. The comma has no length of its own but still joins
// the word, and the U+2581 marker is dropped from the text.
TEST(ParakeetHelperWords, TokensJoinIntoWordsWithTheirTimes) {
  const std::vector<parakeet_helper::TokenPiece> tokens = {
      {"\u2581And", true, 24, 56}, {"\u2581f", true, 128, 136}, {"ell", false, 136, 152},
      {"ow", false, 152, 176},     {",", false, 176, 176},      {"\u2581so", true, 200, 220},
  };
  const auto words = parakeet_helper::words_from_tokens(tokens);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "And");
  EXPECT_EQ(words[0].start_ms, 240);
  EXPECT_EQ(words[0].end_ms, 560);
  EXPECT_EQ(words[1].text, "fellow,");
  EXPECT_EQ(words[1].start_ms, 1280);
  EXPECT_EQ(words[1].end_ms, 1760);
  EXPECT_EQ(words[2].text, "so");
}

TEST(ParakeetHelperProgram, TranscribesWithTheModelAndAnswersOneJsonObject) {
  TempDir root;
  const auto output = run_helper(model_folder(root, media_testing::read_bytes(kTestModel)), speech_16k(root));
  ASSERT_EQ(output.exit_code, 0) << output.standard_error;
  const auto reply = common::parse_json(output.standard_output);
  ASSERT_TRUE(reply) << reply.error();
  // The helper was asked for "auto" and names no language in its reply, so the key is there with
  // an empty value.
  EXPECT_EQ((*reply)["detectedLanguage"], "");
  const auto& words = (*reply)["wordSpans"];
  // Three seconds hold 37 full frames of 80 ms, so more than 30 words leaves some room at the
  // edges.
  ASSERT_GT(words.size(), 30u) << "one word a frame of 80 ms";
  EXPECT_EQ(words[0]["text"], "a");
  EXPECT_LT(words[0]["startMs"].get<std::int64_t>(), words[0]["endMs"].get<std::int64_t>());
  // The last word may run past the 3000 ms of audio by about one frame: 3000 + 80 is still within
  // 3100.
  EXPECT_LE(words.back()["endMs"].get<std::int64_t>(), 3100);
}

// Standard error is compared whole, including its single newline, so a second line of output from
// the engine or the helper would fail the test. Standard output must stay empty, since that is
// where a reply would be.
TEST(ParakeetHelperProgram, FailsWithOneLineOnStandardError) {
  TempDir root;
  const std::string whole = media_testing::read_bytes(kTestModel);
  const fs::path audio = speech_16k(root, 0.5);
  const struct {
    const char* name;
    fs::path model_dir;
    std::string error;
  } cases[] = {
      {"a damaged model", model_folder(root, whole.substr(0, whole.size() / 2)),
       "model " + (root / "model" / "parakeet-tdt-0.6b-v3-f16.bin").string() +
           " is damaged: truncated in the data of a tensor\n"},
      {"no model", root / "nowhere",
       "model " + (root / "nowhere" / "parakeet-tdt-0.6b-v3-f16.bin").string() +
           " is damaged: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const auto output = run_helper(c.model_dir, audio);
    EXPECT_EQ(output.exit_code, 1) << c.name;
    EXPECT_EQ(output.standard_error, c.error) << c.name;
    EXPECT_EQ(output.standard_output, "") << c.name;
  }
}

}  // namespace
