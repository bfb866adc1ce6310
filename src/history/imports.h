#pragma once
// Adds a transcript that arrived from outside (a bundle) to the library, with its speakers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "history/db.h"

namespace history {

struct ImportedSpeaker {
  std::string name;
  std::string color;  // stored as given
};

struct ImportedSegment {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::size_t> speaker;  // position in ImportedTranscript::speakers
};

struct ImportedTranscript {
  std::string id;
  std::string file_path;
  std::string file_name;
  std::string model;
  std::string language;
  std::optional<std::string> initial_prompt;
  std::string source_type;  // stored as given
  std::optional<std::string> source_url;
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::int64_t created_at = 0;  // Unix seconds, also the speakers' creation time
  std::vector<ImportedSpeaker> speakers;
  std::vector<ImportedSegment> segments;
};

// Stores the transcript, its speakers in list order and its segments with idx 0, 1, 2, ... in list
// order, each marked edited and pointing at the new row of its speaker. Unlike save_transcript, the
// figures are the caller's. The caller holds the lock. All or nothing: on any failure (such as an
// id that already has a row) nothing of this call stays in the database.
common::Status import_transcript(Connection& connection, const ImportedTranscript& transcript);

// True when a transcript with this id is stored. The caller holds the lock.
common::Result<bool> transcript_exists(Connection& connection, std::string_view id);

}  // namespace history
