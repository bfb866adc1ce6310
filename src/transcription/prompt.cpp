#include "transcription/prompt.h"

#include <string_view>

namespace transcription {

namespace {

// The tokenizer splits words at ASCII white space only.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string prompt_end(std::string prompt) {
  if (prompt.size() <= kPromptBytes) return prompt;
  const std::string_view tail = std::string_view(prompt).substr(prompt.size() - kPromptBytes);
  // The word cut in two goes.
  std::size_t word_start = 0;
  while (word_start < tail.size() && !is_ascii_space(tail[word_start])) ++word_start;
  std::size_t next_word = word_start;
  while (next_word < tail.size() && is_ascii_space(tail[next_word])) ++next_word;
  if (next_word < tail.size()) return std::string(tail.substr(word_start));
  // One long word (or text without spaces) keeps its end, from a whole character on.
  std::size_t start = 0;
  while (start < tail.size() && is_utf8_continuation(tail[start])) ++start;
  return std::string(tail.substr(start));
}

}  // namespace transcription
