#include "transcription/whisper_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include "audio/decode.h"
#include "common/process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/audio_source.h"
#include "transcription/gpu_device.h"
#include "transcription/media_fixtures.h"

namespace {

using testing_support::FakeApp;
using testing_support::TempDir;
using transcription::WhisperRunRequest;

// Feeds fixed samples to the runner instead of decoding a file.
void use_samples(FakeApp& app, std::vector<float> samples) {
  app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(transcription::AudioDecoderOverride{
      [samples = std::move(samples)](lib::App&, const std::filesystem::path&) -> common::Result<std::vector<float>> {
        return samples;
      }}));
}

WhisperRunRequest request_for(const std::filesystem::path& media, const std::filesystem::path& model) {
  WhisperRunRequest request;
  request.job_id = "job_test";
  request.media_path = media;
  request.model_path = model;
  request.language = "auto";
  request.gpu_mode = transcription::GpuMode::Gpu;
  request.cancel = std::make_shared<std::atomic<bool>>(false);
  return request;
}

// Makes a program folder inside a temporary folder.
using FolderMaker = std::function<std::filesystem::path(const std::filesystem::path&)>;

// `folder` with links to the built whisper.cpp and ggml libraries, which the program loads from its
// folder, but none of ggml's backends.
std::filesystem::path with_whisper_libraries(const std::filesystem::path& folder) {
  for (const char* library : {"libwhisper.so.1", "libggml.so.0", "libggml-base.so.0"}) {
    std::filesystem::create_symlink(std::filesystem::path(MURMELO_TEST_BIN_DIR) / library, folder / library);
  }
  return folder;
}

// Runs the test model with the folder `make_folder` returns as the program's folder, prints the
// run's error and ends the process: 0 when the run failed, 1 when it succeeded.
[[noreturn]] void exit_after_run_from(const FolderMaker& make_folder) {
  bool failed = false;
  {
    TempDir dir;
    common::set_program_dir_override(make_folder(dir.path()));
    FakeApp app;
    use_samples(app, std::vector<float>(16000, 0.0f));
    const auto request = request_for("clip.wav", testing_support::test_whisper_model());
    const auto result = transcription::run_blocking(app, request);
    failed = !result;
    std::fprintf(stderr, "%s\n", failed ? result.error().c_str() : "the run succeeded");
  }
  std::_Exit(failed ? 0 : 1);
}

TEST(WhisperRunner, TranscribesSpeechWithinTheClipAndReportsProgressFromZero) {
  TempDir dir;
  FakeApp app;
  const testing_support::BuiltProgramDir programs;
  const auto clip = testing_support::make_speech_clip(dir.path(), "Hello there, this is a short test of the engine.");
  const auto samples = audio::decode_to_mono_16k(clip.string());
  ASSERT_TRUE(samples);
  const auto clip_ms = static_cast<std::int64_t>(samples->size() * 1000 / 16000);

  const auto result = transcription::run_blocking(app, request_for(clip, testing_support::test_whisper_model()));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(result->segments.size(), result->word_spans.size());
  for (const auto& segment : result->segments) {
    EXPECT_FALSE(segment.text.empty());
    EXPECT_LE(0, segment.start_ms);
    EXPECT_LE(segment.start_ms, segment.end_ms);
    EXPECT_LE(segment.end_ms, clip_ms) << segment.text;
    EXPECT_FALSE(segment.speaker_id);
  }
  for (const auto& words : result->word_spans) {
    for (const auto& word : words) {
      EXPECT_LT(word.start_ms, word.end_ms);
      EXPECT_EQ(word.text.find("[_"), std::string::npos) << "special token leaked into words: " << word.text;
    }
  }
  EXPECT_FALSE(result->detected_language.empty());
  EXPECT_NE(result->detected_language, "auto") << "a multilingual model detects a language";

  const auto progress = app.events_named("transcription:progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(common::dump_compact(progress.front().payload), R"({"jobId":"job_test","percent":0})");
  for (const auto& event : progress) {
    EXPECT_GE(event.payload["percent"].get<int>(), 0);
    EXPECT_LE(event.payload["percent"].get<int>(), 100);
  }
  // A model that loads falls back only when there is no GPU to open it on (as on a machine without
  // a Vulkan driver, or with Mesa's software device alone, which ggml passes over unless named).
  const bool has_gpu = transcription::find_gpu_device().has_value();
  EXPECT_EQ(app.events_named("transcription:gpuFallback").size(), has_gpu ? 0u : 1u);
}

TEST(WhisperRunner, RefusesUnusableAudioBeforeOpeningTheModel) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    const char* message;
  };
  std::vector<float> with_nan(16000, 0.0f);
  with_nan[8000] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> with_inf(16000, 0.0f);
  with_inf[15999] = -std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"0.05 s", std::vector<float>(800, 0.1f), "Audio too short — at least 0.1 seconds required"},
      {"1599 samples", std::vector<float>(1599, 0.1f), "Audio too short — at least 0.1 seconds required"},
      {"a NaN sample", with_nan, "Audio decode produced invalid samples (NaN/Inf)"},
      {"an infinite sample", with_inf, "Audio decode produced invalid samples (NaN/Inf)"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    use_samples(app, c.samples);
    // The model path names nothing: reaching the model would fail differently.
    const auto result = transcription::run_blocking(app, request_for("clip.wav", "/nonexistent/model.bin"));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
    const auto events = app.events();
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].name, "transcription:progress");
    EXPECT_EQ(events[0].payload["percent"], 0);
  }
}

TEST(WhisperRunner, ADecodeErrorEndsTheRunWithItsOwnText) {
  FakeApp app;
  app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(transcription::AudioDecoderOverride{
      [](lib::App&, const std::filesystem::path&) -> common::Result<std::vector<float>> {
        return common::fail("ffmpeg exited with status 1. stderr: broken");
      }}));
  const auto result = transcription::run_blocking(app, request_for("clip.wav", testing_support::test_whisper_model()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "ffmpeg exited with status 1. stderr: broken");
}

TEST(WhisperRunner, AModelThatCannotLoadFallsBackOnceThenFails) {
  TempDir dir;
  const testing_support::BuiltProgramDir programs;
  testing_support::write_text(dir / "ggml-base.bin", "not a model at all");
  for (const std::string mode : {"metal", "CPU", "cpu"}) {
    FakeApp app;
    use_samples(app, std::vector<float>(16000, 0.0f));
    auto request = request_for("clip.wav", dir / "ggml-base.bin");
    request.gpu_mode = transcription::parse_gpu_mode(mode);
    const auto result = transcription::run_blocking(app, request);
    ASSERT_FALSE(result) << mode;
    EXPECT_EQ(result.error(), "model load failed") << mode;
    EXPECT_EQ(app.events_named("transcription:gpuFallback").size(), mode == "cpu" ? 0u : 1u) << mode;
    for (const auto& event : app.events_named("transcription:gpuFallback")) EXPECT_TRUE(event.payload.is_null());
  }
}

TEST(WhisperRunner, WithoutACpuBackendTheRunFailsWithAClearError) {
  // Loaded backends stay for the life of a process, so each case needs a fresh one: the
  // "threadsafe" death-test style starts this test program anew for the statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    FolderMaker make_folder;
    const char* error;  // a regular expression
  };
  const char* missing = "no CPU backend for whisper\\.cpp in /.* \\(libggml-cpu-\\*\\.so missing\\)";
  const char* no_whisper = "could not load /.*/libwhisper\\.so\\.1: .*No such file or directory";
  const std::vector<Case> cases = {
      {"no such folder", [](const std::filesystem::path& dir) { return dir / "gone"; }, no_whisper},
      {"whisper.cpp alone", [](const std::filesystem::path& dir) { return with_whisper_libraries(dir); }, missing},
      {"a broken library",
       [](const std::filesystem::path& dir) {
         testing_support::write_text(dir / "libggml-cpu-x64.so", "not a library");
         return with_whisper_libraries(dir);
       },
       missing},
      {"a file where the folder should be",
       [](const std::filesystem::path& dir) {
         testing_support::write_text(dir / "program", "");
         return dir / "program";
       },
       "could not load /.*/program/libwhisper\\.so\\.1: .*Not a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(exit_after_run_from(c.make_folder), testing::ExitedWithCode(0), c.error) << c.name;
  }
}

TEST(WhisperRunner, ACancelBeforeTheRunEndsWithCancelled) {
  FakeApp app;
  use_samples(app, std::vector<float>(16000, 0.0f));
  auto request = request_for("clip.wav", testing_support::test_whisper_model());
  request.cancel->store(true);
  const auto result = transcription::run_blocking(app, request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
}

TEST(WhisperRunner, ACancelDuringTheModelRunAbortsWhisper) {
  testing_support::WatchedApp app;
  const testing_support::BuiltProgramDir programs;
  common::Result<transcription::RunResult> result = common::fail("not run");
  // Ten 30 s windows keep even the small model busy for several seconds, so the cancel lands
  // mid-run however fast the machine is.
  std::vector<float> noise(300 * 16000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = 0.1f * std::sin(static_cast<float>(i) * 0.37f);
  use_samples(app, noise);
  auto request = request_for("clip.wav", testing_support::test_whisper_model());
  std::thread runner([&app, &request, &result] {
    result = transcription::run_blocking(app, request);
    app.emit("test:finished", nullptr);
  });
  // Ten ticker events (5 s) outlast opening the model even on a starved machine, where two did
  // not, and the run of ten windows takes minutes; cancel then.
  const bool running = app.wait_until([&app] {
    return app.events_named("transcription:progress").size() >= 11 || !app.events_named("test:finished").empty();
  });
  request.cancel->store(true);
  runner.join();
  ASSERT_TRUE(running);
  ASSERT_FALSE(result);
  // Inside whisper.cpp's run as a rule, which then answers an error code of its own.
  EXPECT_EQ(result.error(), "cancelled");
  const auto events_at_end = app.events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(app.events().size(), events_at_end) << "the ticker is stopped when the run returns";
}

TEST(WhisperRunner, NulBytesInTheLanguageOrPromptAreRefused) {
  FakeApp app;
  const testing_support::BuiltProgramDir programs;
  use_samples(app, std::vector<float>(16000, 0.0f));
  auto request = request_for("clip.wav", testing_support::test_whisper_model());
  request.initial_prompt = std::string("ab\0c", 4);
  const auto result = transcription::run_blocking(app, request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "nul byte found in provided data at position: 2");
}

}  // namespace
