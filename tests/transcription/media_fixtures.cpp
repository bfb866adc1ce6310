#include "transcription/media_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/process.h"
#include "transcription/audio_source.h"

namespace testing_support {

std::filesystem::path test_whisper_model() { return MURMELO_TEST_WHISPER_MODEL; }

std::filesystem::path make_speech_clip(const std::filesystem::path& folder, const std::string& text,
                                       const std::string& name) {
  const auto path = folder / name;
  const auto run = common::run_process("/usr/bin/espeak-ng", {"-w", path.string(), text});
  EXPECT_TRUE(run && run->succeeded()) << (run ? run->standard_error : run.error());
  return path;
}

common::Result<std::vector<float>> decode_with_ffmpeg(const std::filesystem::path& path) {
  MU_TRY(const auto run, common::run_process("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", path.string(), "-ac",
                                                                  "1", "-ar", "16000", "-f", "f32le", "-"}));
  if (!run.succeeded()) return common::fail("ffmpeg: " + common::failure_detail(run));
  std::vector<float> samples(run.standard_output.size() / sizeof(float));
  std::memcpy(samples.data(), run.standard_output.data(), samples.size() * sizeof(float));
  return samples;
}

void use_ffmpeg_decoder(lib::App& app) {
  app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(
      transcription::AudioDecoderOverride{[](lib::App&, const std::filesystem::path& path) {
        return decode_with_ffmpeg(path);
      }}));
}

}  // namespace testing_support
