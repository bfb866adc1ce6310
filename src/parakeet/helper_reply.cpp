#include "parakeet/helper_reply.h"

#include "common/json.h"
#include "common/json_reader.h"
#include "common/unicode.h"

namespace parakeet {

namespace {

using common::Json;
using common::Result;
namespace reader = common::json_reader;

common::Status check_object(const Json& json, std::string_view expected) {
  if (json.is_object()) return {};
  return common::fail("invalid type: " + common::describe_json_value(json) + ", expected " + std::string(expected));
}

Result<std::int64_t> i64_field(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) return common::fail("missing field `" + std::string(name) + "`");
  return reader::as_i64(*found);
}

Result<HelperWordSpan> read_word(const Json& json) {
  MU_CHECK(check_object(json, "struct HelperWordSpan"));
  HelperWordSpan word;
  MU_TRY(word.start_ms, i64_field(json, "startMs"));
  MU_TRY(word.end_ms, i64_field(json, "endMs"));
  MU_TRY(word.text, reader::string_field(json, "text"));
  return word;
}

Result<std::vector<HelperWordSpan>> read_words(const Json& object) {
  const auto found = object.find("wordSpans");
  if (found == object.end()) return common::fail("missing field `wordSpans`");
  if (!found->is_array()) {
    return common::fail("invalid type: " + common::describe_json_value(*found) + ", expected a sequence");
  }
  std::vector<HelperWordSpan> words;
  words.reserve(found->size());
  for (const Json& item : *found) {
    MU_TRY(HelperWordSpan word, read_word(item));
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

Result<HelperResponse> parse_helper_response(std::string_view output) {
  MU_TRY(const Json json, common::parse_json_unique_keys(common::trim_unicode(output)));
  MU_CHECK(check_object(json, "struct HelperResponse"));
  HelperResponse response;
  MU_TRY(response.text, reader::string_field(json, "text"));
  if (const auto language = json.find("detectedLanguage"); language != json.end()) {
    MU_TRY(response.detected_language, reader::as_string(*language));
  }
  MU_TRY(response.word_spans, read_words(json));
  return response;
}

}  // namespace parakeet
