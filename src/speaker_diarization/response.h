#pragma once
// Reading the speaker helper's answer and writing its request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/segment.h"
#include "speaker_diarization/types.h"

namespace speaker_diarization {

// No detection stores more speakers than this, whatever count a helper answers: an absurd count
// must not make the job insert millions of nameless speakers.
inline constexpr std::uint64_t kMaxSpeakerCount = 255;

// The request file's compact JSON: the audio path (invalid UTF-8 replaced) and the segments in order.
std::string request_json(const std::string& audio_path, const std::vector<common::Segment>& segments);

// Checks the helper's standard output against the job's number of segments: strict UTF-8, one JSON
// object (white space around it allowed, a key given twice refused), one assignment per segment.
// Turns that do not end after they start are dropped; the speaker count is at least the number of
// distinct assigned ids, and at most kMaxSpeakerCount unless more ids were assigned.
common::Result<DiarizationResult> read_response(std::string_view output, std::size_t segment_count);

}  // namespace speaker_diarization
