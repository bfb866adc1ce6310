/*
 * Writes the JSON request that the helper reads, and runs the helper to its end, handing back its
 * exit code and output.
 */
#include "helper_runner.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"

namespace speaker_helper_testing {

common::ProcessOutput run_helper(const std::vector<std::string>& arguments) {
  // The timeout program takes its limit in seconds first, then the command; what follows the path
  // goes to the helper.
  std::vector<std::string> watched{"120", (media_testing::program_folder() / "murmelo-speaker-helper").string()};
  watched.insert(watched.end(), arguments.begin(), arguments.end());
  auto run = common::run_process("/usr/bin/timeout", watched);
  // The error is only read when the expectation fails, since streamed text is not evaluated
  // otherwise.
  EXPECT_TRUE(run.has_value()) << run.error();
  return run ? *run : common::ProcessOutput{};
}

void write_request(const std::filesystem::path& request, const std::string& audio,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& segments) {
  common::Json items = common::Json::array();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    items.push_back({{"idx", i}, {"startMs", segments[i].first}, {"endMs", segments[i].second}, {"text", "words"}});
  }
  testing_support::write_text(request, common::dump_compact({{"audioPath", audio}, {"segments", items}}));
}

}  // namespace speaker_helper_testing
