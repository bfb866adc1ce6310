#pragma once
// Runs the built decode helper as a child process, as the main program does.
#include <filesystem>
#include <string>
#include <vector>

#include "common/process.h"

namespace decode_helper_testing {

std::filesystem::path helper_program();

// Runs the helper with `arguments`, under a watchdog so a hang fails the test instead of stalling
// it (exit code 124).
common::ProcessOutput run_helper(const std::vector<std::string>& arguments);

// Runs the helper on `input` into `output` at `rate` Hz and `channels` ("1", "2", ...).
common::ProcessOutput decode(const std::filesystem::path& input, const std::filesystem::path& output,
                             const std::string& rate = "16000", const std::string& channels = "1");

}  // namespace decode_helper_testing
