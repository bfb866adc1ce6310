/*
 * Supplies the transcription tests with a model path fixed at build time, speech synthesised by an
 * external program, and a program folder override tied to an object's lifetime.
 */
#include "transcription/media_fixtures.h"

#include <gtest/gtest.h>

#include "common/process.h"

namespace testing_support {

std::filesystem::path test_whisper_model() { return MURMELO_TEST_WHISPER_MODEL; }

std::filesystem::path make_speech_clip(const std::filesystem::path& folder, const std::string& text,
                                       const std::string& name) {
  const auto path = folder / name;
  const auto run = common::run_process("/usr/bin/espeak-ng", {"-w", path.string(), text});
  // A failed run is recorded without stopping the helper, so the path is returned either way.
  EXPECT_TRUE(run && run->succeeded()) << (run ? run->standard_error : run.error());
  return path;
}

BuiltProgramDir::BuiltProgramDir() { common::set_program_dir_override(std::filesystem::path(MURMELO_TEST_BIN_DIR)); }

BuiltProgramDir::~BuiltProgramDir() { common::set_program_dir_override(std::nullopt); }

}  // namespace testing_support
