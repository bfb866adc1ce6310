#pragma once
// The speakers of a transcript and which segment each one speaks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "history/db.h"
#include "history/records.h"

namespace history {

// Colours of the speakers the library makes, by creation order, wrapping after eight.
inline constexpr std::array<const char*, 8> kSpeakerPalette = {
    "#F5A623", "#4ADE80", "#60A5FA", "#F472B6", "#A78BFA", "#FB923C", "#22D3EE", "#FBBF24",
};

// Adds a speaker with the name as given (not trimmed, may repeat, at most kMaxNameCharacters). Its
// colour is the palette entry at the transcript's speaker count modulo 8, so after a deletion a
// colour can repeat. An unknown transcript fails with "transcript not found".
common::Result<Speaker> create_speaker(HistoryDb& db, std::string_view transcript_id, std::string_view name);

// Renames one speaker of the transcript, name as given (at most kMaxNameCharacters). A speaker that
// is not the transcript's fails with "speaker not found".
common::Status rename_speaker(HistoryDb& db, std::string_view transcript_id, std::int64_t speaker_id,
                              std::string_view name);

// Takes the speaker off every segment of the transcript and removes it, all or nothing. Other
// speakers keep their colours. A speaker that is not the transcript's fails with "speaker not found".
common::Status delete_speaker(HistoryDb& db, std::string_view transcript_id, std::int64_t speaker_id);

// Gives the segment at position `idx` the speaker, or none when `speaker_id` is empty. An unknown
// segment fails with "segment not found", a speaker that is not the transcript's with "speaker not
// found"; nothing changes then.
common::Status assign_segment_speaker(HistoryDb& db, std::string_view transcript_id, std::int64_t idx,
                                      std::optional<std::int64_t> speaker_id);

// Replaces the transcript's speakers with detected ones. The caller (the transcription job) holds
// the HistoryDb lock across save_transcript and this call and passes the connection.
//
// `names[i]` is the speaker of label i; `assignments[j]` is the label of the segment with idx j, or
// none. Speaker i gets palette colour i mod 8. A label without a name gives the segment no speaker;
// assignments beyond the last segment change nothing. Returns label -> new speaker id. With no names
// or no assignments nothing changes and the map is empty. All or nothing: a failure leaves the old
// speakers in place.
common::Result<std::map<std::size_t, std::int64_t>> apply_auto_speakers(
    Connection& connection, std::string_view transcript_id, const std::vector<std::string>& names,
    const std::vector<std::optional<std::size_t>>& assignments);

}  // namespace history
