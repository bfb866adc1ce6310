#pragma once
// The records the page receives from the library, with their JSON key orders.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/segment.h"

namespace history {

struct Speaker {
  std::int64_t id = 0;  // the speakers row id
  std::string name;
  std::string color;
};

// One entry of the transcript list.
struct TranscriptSummary {
  std::string id;
  std::string file_name;
  std::string file_path;
  std::string model;
  std::string language;
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::int64_t created_at = 0;  // Unix seconds
  std::string source_type;
  std::optional<std::string> source_url;
};

// One transcript as the editor opens it; segments in stored order, speakers by ascending id.
struct TranscriptDetail {
  TranscriptSummary summary;
  std::optional<std::string> initial_prompt;
  std::vector<common::Segment> segments;
  std::vector<Speaker> speakers;
};

// {"id", "name", "color"}
void to_json(common::Json& json, const Speaker& speaker);
// {"id", "fileName", "filePath", "model", "language", "durationMs", "wordCount", "createdAt",
//  "sourceType", "sourceUrl"}; every key always present, sourceUrl null when absent.
void to_json(common::Json& json, const TranscriptSummary& summary);
// The summary's keys followed by "initialPrompt", "segments" and "speakers", in one flat object.
void to_json(common::Json& json, const TranscriptDetail& detail);

}  // namespace history
