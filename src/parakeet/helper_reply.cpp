/*
 * Turns the helper's printed JSON into a HelperResponse, passing on the first error the JSON
 * reader meets.
 */
#include "parakeet/helper_reply.h"

#include "common/json_document.h"
#include "common/unicode.h"

namespace parakeet {

namespace {

using common::JsonRecord;
using common::Result;

// Times are taken as given. A word that ends before it starts passes here and is dropped later by
// usable_words().
Result<HelperWordSpan> read_word(const JsonRecord& fields) {
  HelperWordSpan word;
  MU_TRY(word.start_ms, fields.i64("startMs"));
  MU_TRY(word.end_ms, fields.i64("endMs"));
  MU_TRY(word.text, fields.string("text"));
  return word;
}

}  // namespace

Result<HelperResponse> parse_helper_response(std::string_view output) {
  MU_TRY(const common::JsonDocument document, common::JsonDocument::parse(common::trim_unicode(output)));
  MU_TRY(const JsonRecord fields, JsonRecord::root(document, "struct HelperResponse"));
  HelperResponse response;
  MU_TRY(response.text, fields.string("text"));
  MU_TRY(const std::optional<std::string> language, fields.string_if_present("detectedLanguage"));
  // An absent language becomes an empty string, so callers need no separate "none" case.
  response.detected_language = language.value_or("");
  MU_TRY(response.word_spans, fields.list<HelperWordSpan>("wordSpans", "struct HelperWordSpan", read_word));
  return response;
}

}  // namespace parakeet
