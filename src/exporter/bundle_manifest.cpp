#include "exporter/bundle_manifest.h"

#include "common/json.h"
#include "common/json_reader.h"

namespace exporter::murmz {

namespace {

using common::fail;
using common::Json;
using common::Result;
namespace reader = common::json_reader;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json speakers_json(const std::vector<Speaker>& speakers) {
  Json list = Json::array();
  for (const Speaker& speaker : speakers) {
    Json entry = Json::object();
    entry["id"] = speaker.id;
    entry["name"] = speaker.name;
    entry["color"] = speaker.color;
    list.push_back(std::move(entry));
  }
  return list;
}

Json segments_json(const std::vector<Segment>& segments) {
  Json list = Json::array();
  for (const Segment& segment : segments) {
    Json entry = Json::object();
    entry["idx"] = segment.idx;
    entry["startMs"] = segment.start_ms;
    entry["endMs"] = segment.end_ms;
    entry["text"] = segment.text;
    entry["speakerId"] = segment.speaker_id ? Json(*segment.speaker_id) : Json(nullptr);
    list.push_back(std::move(entry));
  }
  return list;
}

// One JSON object whose fields are read by key.
class ObjectReader {
 public:
  static Result<ObjectReader> of(const Json& value, std::string_view what) {
    if (!value.is_object()) {
      return fail("invalid type: " + common::describe_json_value(value) + ", expected " + std::string(what));
    }
    return ObjectReader(value);
  }

  Result<const Json*> required(std::string_view key) const {
    const auto found = object_->find(std::string(key));
    if (found == object_->end()) return fail("missing field `" + std::string(key) + "`");
    return &*found;
  }
  // Absent and null read alike.
  const Json* optional(std::string_view key) const {
    const auto found = object_->find(std::string(key));
    return found == object_->end() || found->is_null() ? nullptr : &*found;
  }

  Result<std::string> string(std::string_view key) const {
    MU_TRY(const Json* value, required(key));
    return reader::as_string(*value);
  }
  Result<std::int64_t> i64(std::string_view key) const {
    MU_TRY(const Json* value, required(key));
    return reader::as_i64(*value);
  }
  Result<std::optional<std::string>> optional_string(std::string_view key) const {
    const Json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return reader::as_string(*value);
  }
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const {
    const Json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return reader::as_i64(*value);
  }

  // Each element of the array under `key`, read by `read_one`.
  template <class T, class ReadOne>
  Result<std::vector<T>> list(std::string_view key, ReadOne read_one) const {
    MU_TRY(const Json* value, required(key));
    if (!value->is_array()) {
      return fail("invalid type: " + common::describe_json_value(*value) + ", expected a sequence");
    }
    std::vector<T> items;
    items.reserve(value->size());
    for (const Json& element : *value) {
      MU_TRY(T item, read_one(element));
      items.push_back(std::move(item));
    }
    return items;
  }

 private:
  explicit ObjectReader(const Json& object) : object_(&object) {}
  const Json* object_;
};

Result<Speaker> read_speaker(const Json& value) {
  MU_TRY(const ObjectReader fields, ObjectReader::of(value, "struct ExportSpeaker"));
  Speaker speaker;
  MU_TRY(speaker.id, fields.i64("id"));
  MU_TRY(speaker.name, fields.string("name"));
  MU_TRY(speaker.color, fields.string("color"));
  return speaker;
}

Result<Segment> read_segment(const Json& value) {
  MU_TRY(const ObjectReader fields, ObjectReader::of(value, "struct MurmzSegment"));
  Segment segment;
  MU_TRY(segment.idx, fields.i64("idx"));
  MU_TRY(segment.start_ms, fields.i64("startMs"));
  MU_TRY(segment.end_ms, fields.i64("endMs"));
  MU_TRY(segment.text, fields.string("text"));
  MU_TRY(segment.speaker_id, fields.optional_i64("speakerId"));
  return segment;
}

Result<Transcript> read_transcript(const Json& value) {
  MU_TRY(const ObjectReader fields, ObjectReader::of(value, "struct MurmzTranscript"));
  Transcript transcript;
  MU_TRY(transcript.file_name, fields.string("fileName"));
  MU_TRY(transcript.model, fields.string("model"));
  MU_TRY(transcript.language, fields.string("language"));
  MU_TRY(transcript.initial_prompt, fields.optional_string("initialPrompt"));
  MU_TRY(transcript.duration_ms, fields.i64("durationMs"));
  MU_TRY(transcript.word_count, fields.i64("wordCount"));
  MU_TRY(transcript.source_type, fields.string("sourceType"));
  MU_TRY(transcript.source_url, fields.optional_string("sourceUrl"));
  MU_TRY(transcript.original_media_file_name, fields.string("originalMediaFileName"));
  MU_TRY(transcript.speakers, fields.list<Speaker>("speakers", read_speaker));
  MU_TRY(transcript.segments, fields.list<Segment>("segments", read_segment));
  return transcript;
}

}  // namespace

std::string write_manifest(const Bundle& bundle) {
  const Transcript& t = bundle.transcript;
  Json transcript = Json::object();
  transcript["fileName"] = t.file_name;
  transcript["model"] = t.model;
  transcript["language"] = t.language;
  transcript["initialPrompt"] = optional_text(t.initial_prompt);
  transcript["durationMs"] = t.duration_ms;
  transcript["wordCount"] = t.word_count;
  transcript["sourceType"] = t.source_type;
  transcript["sourceUrl"] = optional_text(t.source_url);
  transcript["originalMediaFileName"] = t.original_media_file_name;
  transcript["speakers"] = speakers_json(t.speakers);
  transcript["segments"] = segments_json(t.segments);

  Json root = Json::object();
  root["version"] = bundle.version;
  root["exportedAtUnixSec"] = bundle.exported_at_unix_sec;
  root["appVersion"] = bundle.app_version;
  root["transcript"] = std::move(transcript);
  return common::dump_pretty(root);
}

Result<Bundle> read_manifest(std::string_view text) {
  MU_TRY(const Json root, common::parse_json_unique_keys(text));
  MU_TRY(const ObjectReader fields, ObjectReader::of(root, "struct MurmzBundle"));
  Bundle bundle;
  MU_TRY(const Json* version, fields.required("version"));
  MU_TRY(bundle.version, reader::as_u32(*version));
  MU_TRY(bundle.exported_at_unix_sec, fields.i64("exportedAtUnixSec"));
  MU_TRY(bundle.app_version, fields.string("appVersion"));
  MU_TRY(const Json* transcript, fields.required("transcript"));
  MU_TRY(bundle.transcript, read_transcript(*transcript));
  return bundle;
}

}  // namespace exporter::murmz
