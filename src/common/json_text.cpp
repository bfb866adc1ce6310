/*
 * Turns a byte offset into a line and column by scanning the text before it.
 */
#include "common/json_text.h"

#include <algorithm>

namespace common::json_text {

std::string position_suffix(std::string_view text, std::size_t offset) {
  const std::string_view read = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const std::size_t line_start = read.rfind('\n');
  // For "ab\ncd" and offset 5 the last break is at 2: 5 - 2 - 1 = 2.
  const std::size_t column = line_start == std::string_view::npos ? read.size() : read.size() - line_start - 1;
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace common::json_text
