#pragma once
// One timed piece of a transcript, as the engines make it, the library stores it and the page
// reads it. It lives below both the engine and the library, which must not include each other's
// headers; the engine knows it as transcription::Segment.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace common {

struct Segment {
  std::int64_t start_ms = 0;  // from the start of the media
  std::int64_t end_ms = 0;
  std::string text;                        // trimmed, never empty when an engine made it
  std::optional<std::int64_t> speaker_id;  // a speaker row of this transcript in the library
};

// {"startMs", "endMs", "text", "speakerId"}; speakerId is null when absent, never left out.
inline void to_json(Json& json, const Segment& segment) {
  json = Json::object();
  json["startMs"] = segment.start_ms;
  json["endMs"] = segment.end_ms;
  json["text"] = segment.text;
  json["speakerId"] = segment.speaker_id ? Json(*segment.speaker_id) : Json(nullptr);
}

}  // namespace common
