#pragma once
// The one JSON object the helper prints: "text", "detectedLanguage" and "wordSpans".
#include <string>
#include <vector>

#include "transcriber.h"

namespace parakeet_helper {

// Compact JSON; text that is not valid UTF-8 is repaired, never a reason to fail.
std::string reply_json(const std::vector<TimedWord>& words, const std::string& detected_language);

}  // namespace parakeet_helper
