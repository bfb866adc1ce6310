/*
 * Starts the decode helper under the timeout command and hands back its exit code and output.
 * decode() builds the option list and passes it to run_helper(), so both go through the same
 * watchdog.
 */
#include "helper_runner.h"

#include <gtest/gtest.h>

#include "media_support/media_fixtures.h"

namespace decode_helper_testing {

std::filesystem::path helper_program() { return media_testing::program_folder() / "murmelo-decode-helper"; }

common::ProcessOutput run_helper(const std::vector<std::string>& arguments) {
  // timeout takes its limit in seconds first, then the program and that program's arguments.
  std::vector<std::string> watched{"30", helper_program().string()};
  watched.insert(watched.end(), arguments.begin(), arguments.end());
  auto run = common::run_process("/usr/bin/timeout", watched);
  EXPECT_TRUE(run.has_value()) << run.error();
  return run ? *run : common::ProcessOutput{};
}

common::ProcessOutput decode(const std::filesystem::path& input, const std::filesystem::path& output,
                             const std::string& rate, const std::string& channels) {
  return run_helper(
      {"--input", input.string(), "--output", output.string(), "--sample-rate", rate, "--channels", channels});
}

}  // namespace decode_helper_testing
