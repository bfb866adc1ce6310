#pragma once
// From the diarizer's spans to the helper's answer: one speaker per request segment by time
// overlap, the single-speaker turns in milliseconds, and the speaker count.
#include <optional>
#include <vector>

#include "diarizer.h"
#include "protocol.h"

namespace speaker_helper {

// The speaker that overlaps the segment longest, in 32-bit float seconds throughout (equal sums:
// the lowest id); with no overlap, the speaker of the single-speaker span whose midpoint is nearest
// the segment's (equal distances: the earlier span). None for a segment that does not end after it
// starts, or when there is no single-speaker span.
std::optional<std::int64_t> assign_speaker(const RequestSegment& segment, const std::vector<SpeakerSpan>& spans);

// The whole answer for the request's segments.
DiarizationResponse make_response(const DiarizationRequest& request, const DiarizationOutput& output);

}  // namespace speaker_helper
