#pragma once
// Edits of a transcript's segments. Segments are addressed by idx, their 0-based position, which
// is also their position in TranscriptDetail's segments; a deletion is addressed by start time.
// Each edit ends with recompute_transcript_stats, and is written all or nothing together with it, so
// a crash never leaves figures that disagree with the segments. An edit aimed at a transcript or
// segment that does not exist changes nothing and fails with "transcript not found" or "segment not
// found".
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "history/db.h"

namespace history {

// Sets the text as given (not trimmed, may be empty) and marks the segment edited. A text of more
// than kMaxSegmentTextCharacters is refused.
common::Status update_segment_text(HistoryDb& db, std::string_view transcript_id, std::int64_t idx,
                                   std::string_view text);

// Sets start and end and marks the segment edited. Refuses a negative start, an end not after the
// start, and an overlap with either neighbour (touching is fine).
common::Status update_segment_timing(HistoryDb& db, std::string_view transcript_id, std::int64_t idx,
                                     std::int64_t start_ms, std::int64_t end_ms);

// Deletes every segment of the transcript that starts at `start_ms` and renumbers the rest 0, 1,
// 2, ... in their previous order, all or nothing. A start time no segment has changes nothing but
// the figures.
common::Status delete_segment(HistoryDb& db, std::string_view transcript_id, std::int64_t start_ms);

// Adds the offset to every start and end of the transcript and marks all segments edited. Offset 0
// changes nothing (the transcript must still exist). Refuses a shift that moves the earliest start below 0 or any time
// out of the signed 64-bit range.
common::Status shift_transcript_timestamps(HistoryDb& db, std::string_view transcript_id, std::int64_t offset_ms);

}  // namespace history
