#pragma once
// One stored transcript as every exporter reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "history/db.h"

namespace exporter {

struct ExportSegment {
  std::int64_t idx = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::string> speaker_name;  // absent without a speaker or when its row is gone
  std::optional<std::int64_t> speaker_id;
};

struct ExportSpeaker {
  std::int64_t id = 0;
  std::string name;
  std::string color;
};

struct ExportData {
  std::string file_path;
  std::string file_name;
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::string model;
  std::string language;
  std::optional<std::string> initial_prompt;
  std::string source_type;
  std::optional<std::string> source_url;
  std::vector<ExportSegment> segments;  // ascending idx
  std::vector<ExportSpeaker> speakers;  // ascending id
};

// Reads one transcript under the library's lock, held only while reading. "transcript not found"
// for an unknown id; any other failure is the database's text.
common::Result<ExportData> load_export(history::HistoryDb& db, std::string_view transcript_id);

}  // namespace exporter
