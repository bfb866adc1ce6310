/*
 * Builds the JSON request for the speaker helper and turns the helper's output into a
 * DiarizationResult. Reading goes in stages: the raw bytes are checked as UTF-8, trimmed and
 * parsed, then read_fields() checks the shape and types, and read_response() last compares the
 * result with the job. The first problem met ends the reading with an error, except that turns
 * without a positive length are skipped and an implausible speaker count is adjusted.
 */
#include "speaker_diarization/response.h"

#include <algorithm>
#include <set>

#include "common/json.h"
#include "common/json_document.h"
#include "common/json_reader.h"
#include "common/unicode.h"

namespace speaker_diarization {

namespace {

using common::Json;
namespace reader = common::json_reader;

// The byte index of the first invalid UTF-8 sequence, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const char32_t code_point = common::decode_utf8(text, at, length);
    // The length tells a decoding error from a genuine U+FFFD in the text: the real character
    // takes three bytes in UTF-8, while a bad byte is reported as the same code point with length
    // 1.
    if (code_point == 0xFFFD && length == 1) return at;
    at += length;
  }
  return std::nullopt;
}

// A key given twice is refused only among the keys read here.
common::Status check_repeats(const common::JsonDocument& document, const Json& object,
                             std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (document.repeats(object, key)) return common::fail("duplicate field `" + std::string(key) + "`");
  }
  return {};
}

common::Result<DiarizationTurn> read_turn(const common::JsonDocument& document, const Json& item) {
  // Repeated keys are a question for objects alone; another kind of value goes on to the field
  // lookup below.
  if (item.is_object()) MU_CHECK(check_repeats(document, item, {"startMs", "endMs", "speakerLabel"}));
  DiarizationTurn turn;
  MU_TRY(const Json* start, reader::field(item, "startMs"));
  MU_TRY(turn.start_ms, reader::as_i64(*start));
  MU_TRY(const Json* end, reader::field(item, "endMs"));
  MU_TRY(turn.end_ms, reader::as_i64(*end));
  MU_TRY(const Json* label, reader::field(item, "speakerLabel"));
  MU_TRY(turn.speaker, reader::as_u64(*label));
  return turn;
}

common::Status expect_array(const Json& value) {
  if (value.is_array()) return {};
  return common::fail("invalid type: " + common::describe_json_value(value) + ", expected a sequence");
}

// The answer's fields, unchecked against the job.
common::Result<DiarizationResult> read_fields(const common::JsonDocument& parsed) {
  const Json& document = parsed.root();
  if (!document.is_object()) {
    return common::fail("invalid type: " + common::describe_json_value(document) + ", expected a map");
  }
  MU_CHECK(check_repeats(parsed, document, {"speakerCount", "segmentSpeakers", "speakerTurns"}));
  DiarizationResult result;
  MU_TRY(const Json* count, reader::field(document, "speakerCount"));
  MU_TRY(result.speaker_count, reader::as_u64(*count));
  MU_TRY(const Json* speakers, reader::field(document, "segmentSpeakers"));
  MU_CHECK(expect_array(*speakers));
  for (const auto& item : *speakers) {
    // A null is kept as an empty entry, not skipped, because entries are matched to segments by
    // position: [2, null, 5] must leave 5 with the third segment.
    if (item.is_null()) {
      result.segment_speakers.push_back(std::nullopt);
      continue;
    }
    MU_TRY(const std::uint64_t speaker, reader::as_u64(item));
    result.segment_speakers.push_back(speaker);
  }
  // The turns may be absent, which leaves the list empty, and the speaker choice then falls back
  // on segmentSpeakers. If the key is present it must hold an array, so a null there is an error.
  const auto turns = document.find("speakerTurns");
  if (turns != document.end()) {
    MU_CHECK(expect_array(*turns));
    for (const auto& item : *turns) {
      MU_TRY(const DiarizationTurn turn, read_turn(parsed, item));
      // A turn from 500 to 500 or from 900 to 400 covers no time and is dropped without failing
      // the answer.
      if (turn.start_ms < turn.end_ms) result.speaker_turns.push_back(turn);
    }
  }
  return result;
}

}  // namespace

std::string request_json(const std::string& audio_path, const std::vector<common::Segment>& segments) {
  Json items = Json::array();
  for (std::size_t idx = 0; idx < segments.size(); ++idx) {
    Json item = Json::object();
    item["idx"] = static_cast<std::uint64_t>(idx);
    item["startMs"] = segments[idx].start_ms;
    item["endMs"] = segments[idx].end_ms;
    item["text"] = segments[idx].text;
    items.push_back(std::move(item));
  }
  Json request = Json::object();
  // JSON text has to be valid UTF-8, while a path on Linux may hold other bytes.
  request["audioPath"] = common::to_valid_utf8(audio_path);
  request["segments"] = std::move(items);
  return common::dump_compact(request);
}

common::Result<DiarizationResult> read_response(std::string_view output, std::size_t segment_count) {
  // Done before trimming, so the reported index counts from the first byte the helper wrote.
  if (const auto bad = first_invalid_utf8(output)) {
    return common::fail("decode speaker detection output: invalid utf-8 sequence from index " + std::to_string(*bad));
  }
  const auto document = common::JsonDocument::parse(common::trim_unicode(output));
  if (!document) return common::fail("parse diarization response: " + document.error());
  auto result = read_fields(*document);
  if (!result) return common::fail("parse diarization response: " + result.error());
  // Assignments carry no segment number of their own, so with a different count there is no
  // telling which segment an entry belongs to.
  if (result->segment_speakers.size() != segment_count) {
    return common::fail("local speaker detection returned " + std::to_string(result->segment_speakers.size()) +
                        " assignments for " + std::to_string(segment_count) + " segments");
  }
  // Ids need not be consecutive, so they are counted and not derived from the highest: 3, 7 and 3
  // make two speakers.
  std::set<std::uint64_t> distinct;
  for (const auto& speaker : result->segment_speakers) {
    if (speaker) distinct.insert(*speaker);
  }
  // The cap applies to the helper's figure before the assigned ids raise it again. A claimed
  // 1,000,000 with 2 ids in use becomes 255, a claimed 1 with 3 ids becomes 3, and 300 ids in use
  // stay 300.
  result->speaker_count = std::max<std::uint64_t>(std::min(result->speaker_count, kMaxSpeakerCount), distinct.size());
  return result;
}

}  // namespace speaker_diarization
