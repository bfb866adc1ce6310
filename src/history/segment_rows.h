#pragma once
// Writes the rows of a whole transcript (its summary row and its segment rows), for the writers of
// whole transcripts: a finished job and an imported bundle.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/segment.h"
#include "common/sqlite.h"

namespace history {

struct TranscriptRow {
  std::string_view id;
  std::string_view file_path;
  std::string_view file_name;
  std::string_view model;
  std::string_view language;
  const std::optional<std::string>& initial_prompt;
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::int64_t created_at = 0;
  std::string_view source_type;
  const std::optional<std::string>& source_url;
};

common::Status insert_transcript_row(common::sqlite::Connection& connection, const TranscriptRow& row);

struct SegmentRowOptions {
  bool keep_speakers = false;  // store each segment's speaker_id; otherwise every row gets NULL
  bool edited = false;
};

// Inserts the segments with idx 0, 1, 2, ... in list order. The caller holds the lock and runs this
// inside write_segments and a savepoint of its own.
common::Status insert_segments(common::sqlite::Connection& connection, std::string_view transcript_id,
                               std::span<const common::Segment> segments, const SegmentRowOptions& options);

}  // namespace history
