#pragma once
// The speaker helper's command line: options as key and value pairs, a repeated option keeps its
// last value, anything else in key position is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace speaker_helper {

struct HelperArguments {
  std::string request_path;
  std::string download_base;
  std::optional<std::int64_t> expected_speakers;  // 2 or more when given
};

// Reads the arguments after the program name. The error is the one line the program prints.
common::Result<HelperArguments> parse_arguments(const std::vector<std::string>& arguments);

}  // namespace speaker_helper
