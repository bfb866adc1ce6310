/*
 * Refuses a text of more characters than its limit, naming the text and the limit; exactly the
 * limit passes.
 */
#include "history/text_limits.h"

#include <string>

#include "common/unicode.h"

namespace history {

common::Status check_length(std::string_view text, std::size_t limit, std::string_view what) {
  if (!common::has_more_characters_than(text, limit)) return {};
  return common::fail(std::string(what) + " is too long (at most " + std::to_string(limit) + " characters)");
}

}  // namespace history
