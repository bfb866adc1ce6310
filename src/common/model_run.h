#pragma once
// What one model run of a transcription gives back, whichever engine made it. It lives below the
// engines (the job's whisper runner and the Parakeet runner) so both return the same record; the
// engine knows these names in its own namespace.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/cancel_flag.h"
#include "common/segment.h"

namespace common {

// One timed word; kept in memory only, for choosing a segment's speaker.
struct WordSpan {
  std::string text;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;

  bool operator==(const WordSpan&) const = default;
};

struct ModelRunResult {
  std::vector<Segment> segments;
  std::vector<std::vector<WordSpan>> word_spans;  // one list per segment
  std::string detected_language;
};

}  // namespace common
