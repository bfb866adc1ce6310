/*
 * Translates between the helper's JSON and its structs: request text in, compact answer out.
 * Decoding stops at the first missing or mistyped field, so the caller gets a whole request or one
 * error. Only presence and type are checked here, not whether a segment's start lies before its
 * end.
 */
#include "protocol.h"

#include "common/json.h"
#include "common/json_reader.h"

namespace speaker_helper {

namespace {

using common::Json;
namespace reader = common::json_reader;

common::Result<std::int64_t> i64_field(const Json& object, std::string_view name) {
  MU_TRY(const Json* value, reader::field(object, name));
  return reader::as_i64(*value);
}

// Prefixed with the segment's position, so a bad request names the segment at fault.
common::Result<RequestSegment> decode_segment(const Json& item, std::size_t position) {
  // Positions count from 0: a fault in the third segment reads "segments[2]: ...".
  const auto at = [position](const std::string& error) {
    return "segments[" + std::to_string(position) + "]: " + error;
  };
  RequestSegment segment;
  const auto idx = i64_field(item, "idx");
  // Checked by hand and not with MU_TRY, which would pass the error on without the segment's
  // position.
  if (!idx) return common::fail(at(idx.error()));
  const auto start = i64_field(item, "startMs");
  if (!start) return common::fail(at(start.error()));
  const auto end = i64_field(item, "endMs");
  if (!end) return common::fail(at(end.error()));
  const auto text = reader::string_field(item, "text");
  if (!text) return common::fail(at(text.error()));
  return RequestSegment{*idx, *start, *end, *text};
}

}  // namespace

common::Result<DiarizationRequest> decode_request(std::string_view text) {
  MU_TRY(const Json document, common::parse_json(text));
  DiarizationRequest request;
  MU_TRY(request.audio_path, reader::string_field(document, "audioPath"));
  MU_TRY(const Json* segments, reader::field(document, "segments"));
  // An empty array is valid and gives a request without segments.
  if (!segments->is_array()) {
    return common::fail("segments: invalid type: " + common::describe_json_value(*segments) + ", expected a sequence");
  }
  request.segments.reserve(segments->size());
  for (std::size_t position = 0; position < segments->size(); ++position) {
    MU_TRY(RequestSegment segment, decode_segment((*segments)[position], position));
    request.segments.push_back(std::move(segment));
  }
  return request;
}

std::string encode_response(const DiarizationResponse& response) {
  Json speakers = Json::array();
  // A segment without a speaker becomes null and is not skipped, so entries keep their positions:
  // 0, none, 1 is written as [0,null,1].
  for (const auto& speaker : response.segment_speakers) speakers.push_back(speaker ? Json(*speaker) : Json(nullptr));
  Json turns = Json::array();
  for (const auto& turn : response.speaker_turns) {
    turns.push_back(Json{{"startMs", turn.start_ms}, {"endMs", turn.end_ms}, {"speakerLabel", turn.speaker_label}});
  }
  Json answer = Json::object();
  answer["speakerCount"] = response.speaker_count;
  answer["segmentSpeakers"] = std::move(speakers);
  answer["speakerTurns"] = std::move(turns);
  return common::dump_compact(answer);
}

}  // namespace speaker_helper
