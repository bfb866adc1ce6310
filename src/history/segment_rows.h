#pragma once
// Writes a transcript's segment rows in one statement, for the writers of whole transcripts.
#include <span>
#include <string_view>

#include "common/result.h"
#include "common/segment.h"
#include "common/sqlite.h"

namespace history {

struct SegmentRowOptions {
  bool keep_speakers = false;  // store each segment's speaker_id; otherwise every row gets NULL
  bool edited = false;
};

// Inserts the segments with idx 0, 1, 2, ... in list order. The caller holds the lock and runs this
// inside write_segments and a savepoint of its own.
common::Status insert_segments(common::sqlite::Connection& connection, std::string_view transcript_id,
                               std::span<const common::Segment> segments, const SegmentRowOptions& options);

}  // namespace history
