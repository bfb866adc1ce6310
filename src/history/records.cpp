/*
 * Builds the page's JSON objects field by field, with the detail record layered on the summary's
 * object. An absent optional text is written as null, so its key stays.
 */
#include "history/records.h"

namespace history {

namespace {
common::Json text_or_null(const std::optional<std::string>& text) {
  return text ? common::Json(*text) : common::Json(nullptr);
}
}  // namespace

void to_json(common::Json& json, const Speaker& speaker) {
  json = common::Json::object();
  json["id"] = speaker.id;
  json["name"] = speaker.name;
  json["color"] = speaker.color;
}

void to_json(common::Json& json, const TranscriptSummary& summary) {
  json = common::Json::object();
  json["id"] = summary.id;
  json["fileName"] = summary.file_name;
  json["filePath"] = summary.file_path;
  json["model"] = summary.model;
  json["language"] = summary.language;
  json["durationMs"] = summary.duration_ms;
  json["wordCount"] = summary.word_count;
  json["createdAt"] = summary.created_at;
  json["sourceType"] = summary.source_type;
  json["sourceUrl"] = text_or_null(summary.source_url);
}

void to_json(common::Json& json, const TranscriptDetail& detail) {
  // Must come first: it replaces json with a new object, so keys set before it would be lost. The
  // keys below then join the summary's at the same level.
  to_json(json, detail.summary);
  json["initialPrompt"] = text_or_null(detail.initial_prompt);
  json["segments"] = detail.segments;
  json["speakers"] = detail.speakers;
}

}  // namespace history
