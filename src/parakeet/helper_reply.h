#pragma once
// The one JSON object the Parakeet helper prints, read strictly: required keys, exact types, and
// no key it reads given twice. Keys it does not know are ignored with whatever they hold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace parakeet {

struct HelperWordSpan {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};

struct HelperResponse {
  std::string text;               // read, not used
  std::string detected_language;  // empty when the helper gave none
  std::vector<HelperWordSpan> word_spans;
};

// Reads the helper's standard output (white space around the object allowed). The error is the
// JSON reader's text with the place it stopped, such as "missing field `wordSpans` at line 1,
// column 11".
common::Result<HelperResponse> parse_helper_response(std::string_view output);

}  // namespace parakeet
