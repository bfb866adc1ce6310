#pragma once
// The request file the main program writes and the answer the helper prints.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace speaker_helper {

struct RequestSegment {
  std::int64_t idx = 0;  // not used here, but required
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;  // not used here, but required
};

struct DiarizationRequest {
  std::string audio_path;
  std::vector<RequestSegment> segments;
};

struct DiarizationTurn {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::int64_t speaker_label = 0;

  bool operator==(const DiarizationTurn&) const = default;
};

struct DiarizationResponse {
  std::int64_t speaker_count = 0;
  std::vector<std::optional<std::int64_t>> segment_speakers;  // one per request segment
  std::vector<DiarizationTurn> speaker_turns;
};

// Decodes a request; keys are found by name and unknown keys ignored. The error is the decoder's text.
common::Result<DiarizationRequest> decode_request(std::string_view text);

// Compact JSON with the keys in the answer's order.
std::string encode_response(const DiarizationResponse& response);

}  // namespace speaker_helper
