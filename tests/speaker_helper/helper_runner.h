#pragma once
// Runs the built speaker helper as a child process, as the main program does.
#include <filesystem>
#include <string>
#include <vector>

#include "common/process.h"

namespace speaker_helper_testing {

// Runs the helper with `arguments` under a watchdog, so a hang fails the test instead of stalling
// it (exit code 124).
common::ProcessOutput run_helper(const std::vector<std::string>& arguments);

// Writes a request file for `audio` with one segment per (start, end) pair.
void write_request(const std::filesystem::path& request, const std::string& audio,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& segments);

}  // namespace speaker_helper_testing
