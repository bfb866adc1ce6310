#pragma once
// Unicode White_Space (not the C locale's isspace) for trimming and word counts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

bool is_unicode_white_space(char32_t code_point);

// Removes leading and trailing White_Space characters from UTF-8 text. Bytes that are not valid
// UTF-8 are never white space, so they are kept.
std::string_view trim_unicode(std::string_view text);

// Number of maximal runs of characters without the White_Space property.
std::size_t count_words(std::string_view text);

// Full Unicode lower-casing (special casings included, no locale's tailoring) of UTF-8 text;
// invalid sequences become U+FFFD.
std::string to_lower_unicode(std::string_view text);

// Decodes one UTF-8 code point at `text[pos]`; sets `length` to its byte count. An invalid
// sequence gives U+FFFD with length 1.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length);

// The number of bytes the first `characters` characters of `text` take (all of it when it has no
// more); an invalid UTF-8 sequence counts as one character per byte.
std::size_t leading_characters_bytes(std::string_view text, std::size_t characters);

// Whether `text` has more than `characters` characters; reads no further than that.
bool has_more_characters_than(std::string_view text, std::size_t characters);

// Outside text as an error message may quote it: at most its first 200 characters, then "…" when
// there was more, so a huge argument is never echoed back whole.
std::string excerpt(std::string_view text);

// The byte offset of the first invalid UTF-8 sequence, or none when all of `text` is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace common
