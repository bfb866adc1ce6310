/*
 * Turns the diarizer's spans into the answer the helper prints. make_response asks assign_speaker
 * about the request segments in order, so segment_speakers lines up with them, then goes over the
 * spans again for the turns. Spans with no speaker or several are skipped in both places.
 */
#include "speaker_assignment.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace speaker_helper {

namespace {

bool single_speaker(const SpeakerSpan& span) { return span.speakers.size() == 1; }

// Seconds to whole milliseconds, halves away from zero.
std::int64_t to_ms(float secs) {
  const double ms = std::round(static_cast<double>(secs) * 1000.0);
  // The range test is negated so that NaN also lands here and becomes 0; casting NaN or an
  // out-of-range double to an integer is undefined.
  if (!(ms > -9.2e18 && ms < 9.2e18)) return ms > 0 ? INT64_MAX : (ms < 0 ? INT64_MIN : 0);
  return static_cast<std::int64_t>(ms);
}

}  // namespace

std::optional<std::int64_t> assign_speaker(const RequestSegment& segment, const std::vector<SpeakerSpan>& spans) {
  const float s = static_cast<float>(segment.start_ms) / 1000.0f;
  const float e = static_cast<float>(segment.end_ms) / 1000.0f;
  if (!(s < e)) return std::nullopt;

  std::map<std::int64_t, float> overlap_by_speaker;  // ordered, so equal sums go to the lowest id
  for (const auto& span : spans) {
    if (!single_speaker(span)) continue;
    const float a = span.start_secs, b = span.end_secs;
    const float overlap = (b < e ? b : e) - (s <= a ? a : s);
    // Spans of one speaker add up. For a segment of 1 to 4 s, speaker 0 at 0 to 2 s gets 1 s and
    // speaker 1 at 1.5 to 3.5 s gets 2 s, so speaker 1 wins.
    if (overlap > 0) overlap_by_speaker[span.speakers.front()] += overlap;
  }
  if (!overlap_by_speaker.empty()) {
    auto best = overlap_by_speaker.begin();
    for (auto it = overlap_by_speaker.begin(); it != overlap_by_speaker.end(); ++it) {
      if (it->second > best->second) best = it;
    }
    return best->first;
  }

  std::optional<std::int64_t> nearest;
  float nearest_distance = 0;
  for (const auto& span : spans) {
    if (!single_speaker(span)) continue;
    const float distance = std::fabs((span.start_secs + span.end_secs) * 0.5f - (s + e) * 0.5f);
    if (!nearest || distance < nearest_distance) {
      nearest = span.speakers.front();
      nearest_distance = distance;
    }
  }
  return nearest;
}

DiarizationResponse make_response(const DiarizationRequest& request, const DiarizationOutput& output) {
  DiarizationResponse response;
  std::int64_t highest = -1;
  for (const auto& segment : request.segments) {
    const auto speaker = assign_speaker(segment, output.spans);
    if (speaker) highest = std::max(highest, *speaker);
    response.segment_speakers.push_back(speaker);
  }
  for (const auto& span : output.spans) {
    if (!single_speaker(span)) continue;
    const std::int64_t start = to_ms(span.start_secs), end = to_ms(span.end_secs);
    // A span whose ends round to the same millisecond, such as 1.0001 to 1.0004 s, gives no turn.
    if (start < end) response.speaker_turns.push_back({start, end, span.speakers.front()});
  }
  // Labels count from 0, so an assigned label 4 raises the count to at least 5. With no segment
  // assigned, highest + 1 is 0 and the diarizer's count stands.
  response.speaker_count = std::max(output.speaker_count, highest + 1);
  return response;
}

}  // namespace speaker_helper
