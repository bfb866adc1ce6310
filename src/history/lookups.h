#pragma once
// An edit must name a transcript, segment or speaker that exists: the texts the page gets when it
// does not, and the checks, each run under the caller's hold of the HistoryDb lock.
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "history/db.h"

namespace history {

inline constexpr const char* kTranscriptNotFound = "transcript not found";
inline constexpr const char* kSegmentNotFound = "segment not found";
inline constexpr const char* kSpeakerNotFound = "speaker not found";

// The transcript has a row, else kTranscriptNotFound.
common::Status require_transcript(Connection& connection, std::string_view transcript_id);

// The transcript has a segment at position `idx`; an unknown transcript is named first.
common::Status require_segment(Connection& connection, std::string_view transcript_id, std::int64_t idx);

// The speaker is one of the transcript's own; an unknown transcript is named first.
common::Status require_speaker(Connection& connection, std::string_view transcript_id, std::int64_t speaker_id);

}  // namespace history
