#include "common/unicode.h"

#include <glib.h>

#include "common/json.h"

namespace common {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t code;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  if (pos + count > text.size()) return kReplacement;
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return kReplacement;
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  length = count;
  return code;
}

namespace {

// True when the valid code point at `pos` is White_Space; `length` gets its byte count.
bool white_space_at(std::string_view text, std::size_t pos, std::size_t& length) {
  const char32_t code = decode_utf8(text, pos, length);
  return code != 0xFFFD && is_unicode_white_space(code);
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && white_space_at(text, begin, length)) begin += length;
  // Walk forward to find the end of the last non-white character (UTF-8 cannot be read backwards
  // safely when it may be invalid).
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size(); pos += length) {
    if (!white_space_at(text, pos, length)) end = pos + length;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += length) {
    const bool white = white_space_at(text, pos, length);
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  return words;
}

std::string lowercase_unicode(std::string_view text) {
  const std::string valid = to_valid_utf8(text);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string result(lowered);
  g_free(lowered);
  return result;
}

}  // namespace common
