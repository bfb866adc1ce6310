/*
 * Builds the full text and the timed spans in one pass over the words, so both follow the same
 * order; ordered_json keeps the keys as inserted.
 */
#include "reply.h"

#include <nlohmann/json.hpp>

namespace parakeet_helper {

std::string reply_json(const std::vector<TimedWord>& words, const std::string& detected_language) {
  nlohmann::ordered_json spans = nlohmann::ordered_json::array();
  std::string text;
  for (const TimedWord& word : words) {
    spans.push_back({{"startMs", word.start_ms}, {"endMs", word.end_ms}, {"text", word.text}});
    if (!text.empty()) text += ' ';
    text += word.text;
  }
  const nlohmann::ordered_json reply = {{"text", text}, {"detectedLanguage", detected_language}, {"wordSpans", spans}};
  // Non-ASCII letters are written unescaped, and invalid bytes become U+FFFD where the default
  // handler would throw.
  return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace parakeet_helper
