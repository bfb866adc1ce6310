/*
 * Converts a Bundle to JSON text and back. write_manifest builds a tree of Json values and prints
 * it in one go, while read_manifest parses the text, takes the root as a record and fills a Bundle
 * field by field. The two directions share nothing but the key names, which are spelled out in
 * both, so a key added or renamed in one has to change in the other. Reading stops at the first
 * error and passes it up through the nested readers, so a caller gets a whole Bundle or none.
 */
#include "exporter/bundle_manifest.h"

#include "common/json.h"
#include "common/json_document.h"

namespace exporter::murmz {

namespace {

using common::fail;
using common::Json;
using common::Result;

// Presence decides, not content: an empty string is written as "" and only an absent one as null,
// so the two stay distinct in the file.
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
  // Starting from an explicit array makes a transcript without segments come out as [] rather than
  // null.
  Json list = Json::array();
  for (const Segment& segment : segments) {
    Json entry = Json::object();
    entry["idx"] = segment.idx;
    entry["startMs"] = segment.start_ms;
    entry["endMs"] = segment.end_ms;
    entry["text"] = segment.text;
    // Tests whether an id is present, not its value, so a speaker id of 0 would be written as 0
    // and not as null.
    entry["speakerId"] = segment.speaker_id ? Json(*segment.speaker_id) : Json(nullptr);
    list.push_back(std::move(entry));
  }
  return list;
}

Result<Speaker> read_speaker(const common::JsonRecord& fields) {
  Speaker speaker;
  MU_TRY(speaker.id, fields.i64("id"));
  MU_TRY(speaker.name, fields.string("name"));
  MU_TRY(speaker.color, fields.string("color"));
  return speaker;
}

// A returned Segment has the right keys and types, no more: how its times relate, or whether
// speakerId names a listed speaker, is not established here.
Result<Segment> read_segment(const common::JsonRecord& fields) {
  Segment segment;
  MU_TRY(segment.idx, fields.i64("idx"));
  MU_TRY(segment.start_ms, fields.i64("startMs"));
  MU_TRY(segment.end_ms, fields.i64("endMs"));
  MU_TRY(segment.text, fields.string("text"));
  MU_TRY(segment.speaker_id, fields.optional_i64("speakerId"));
  return segment;
}

Result<Transcript> read_transcript(const common::JsonRecord& fields) {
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
  // The reader function is run on the record of each list element; an error in one element ends
  // the whole transcript.
  MU_TRY(transcript.speakers, fields.list<Speaker>("speakers", "struct ExportSpeaker", read_speaker));
  MU_TRY(transcript.segments, fields.list<Segment>("segments", "struct MurmzSegment", read_segment));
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
  // Moved to spare a copy of the whole segment list, so `transcript` must not be read after this.
  root["transcript"] = std::move(transcript);
  return common::dump_pretty(root);
}

Result<Bundle> read_manifest(std::string_view text) {
  // Kept in a named local so that the parsed document outlives `fields`, which is made from it.
  // The Bundle's own strings hold their text, so the result does not depend on either.
  MU_TRY(const common::JsonDocument document, common::JsonDocument::parse(text));
  MU_TRY(const common::JsonRecord fields, common::JsonRecord::root(document, "struct MurmzBundle"));
  Bundle bundle;
  // Stored as read and not compared with kFormatVersion; a caller that accepts only certain
  // formats has to compare it. A value of -1 or 4294967296 does not fit 32 unsigned bits and is an
  // error.
  MU_TRY(bundle.version, fields.u32("version"));
  MU_TRY(bundle.exported_at_unix_sec, fields.i64("exportedAtUnixSec"));
  MU_TRY(bundle.app_version, fields.string("appVersion"));
  MU_TRY(bundle.transcript, fields.record("transcript", "struct MurmzTranscript", read_transcript));
  return bundle;
}

}  // namespace exporter::murmz
