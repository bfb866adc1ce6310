#pragma once
// One timed word of a segment, kept in memory only: the engines make it, speaker detection reads
// it to choose a segment's speaker. The engine knows it as transcription::WordSpan.
#include <cstdint>
#include <string>

namespace common {

struct WordSpan {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  bool operator==(const WordSpan&) const = default;
};

}  // namespace common
