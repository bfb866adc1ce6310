/*
 * Decodes UTF-8 from string views and builds trimming, word counts, lower-casing and shortened
 * excerpts on that. decode_utf8 is the base: it yields one code point and the number of bytes to
 * step over, and since that number is at least 1, the loops that advance by it end on malformed
 * input too. white_space_at joins it to the white space test for trimming and counting.
 * Lower-casing takes its own path, through ICU and UTF-16. No state is kept between calls.
 */
#include "common/unicode.h"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace common {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `pos` must be below text.size(), because the lead byte is read without a check.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
  constexpr char32_t kReplacement = 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t code;
  char32_t minimum;
  // The lead byte's high bits give the sequence length and its low bits the first payload;
  // `minimum` is the smallest code point that needs that length. For E2 80 A6, code starts at 2,
  // becomes 0x80, then 0x2026.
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
  // Refuses overlong forms (C0 80 would give 0, below 0x80), values past the Unicode range and
  // surrogates. `length` is still 1 here, so the caller resumes at the very next byte.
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
    // White space inside the text leaves `end` alone until a later character moves it past: "a b "
    // ends at 3. The result is a view into the caller's bytes, so it must not outlive them.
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
    // Counts a word at its first character, so a run of spaces adds nothing: " a  b" gives 2.
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  return words;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += length) {
    // A real U+FFFD takes three bytes; the decoder's stand-in for a bad sequence takes one.
    if (decode_utf8(text, pos, length) == 0xFFFD && length == 1) return pos;
  }
  return std::nullopt;
}

std::string to_lower_unicode(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // A UTF-16 unit per byte is always enough; lower-casing grows text by at most three times.
  std::vector<UChar> wide(text.size() + 1);
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &units, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // When ICU fails at any of the three steps, the caller gets the input back unchanged, not an
  // error.
  if (U_FAILURE(status)) return std::string(text);
  std::vector<UChar> lower(static_cast<std::size_t>(units) * 3 + 1);
  const int32_t lower_units =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), units, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units).
  // The extra byte leaves room for ICU's terminator, and the resize below cuts off what was not
  // used.
  std::string out(static_cast<std::size_t>(lower_units) * 3 + 1, '\0');
  int32_t bytes = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), lower_units, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

std::size_t leading_characters_bytes(std::string_view text, std::size_t characters) {
  std::size_t end = 0;
  for (std::size_t counted = 0; end < text.size() && counted < characters; ++counted) {
    std::size_t length = 0;
    decode_utf8(text, end, length);
    end += length;
  }
  return end;
}

bool has_more_characters_than(std::string_view text, std::size_t characters) {
  // Every character takes at least one byte.
  return text.size() > characters && leading_characters_bytes(text, characters) < text.size();
}

std::string excerpt(std::string_view text) {
  constexpr std::size_t kQuotedCharacters = 200;
  const std::size_t end = leading_characters_bytes(text, kQuotedCharacters);
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace common
