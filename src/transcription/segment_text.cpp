#include "transcription/segment_text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>

#include "common/json.h"
#include "common/unicode.h"

namespace transcription {

namespace {

// Unicode letters and digits, by glibc's own tables (the C.UTF-8 locale is built in).
bool is_alphanumeric(char32_t code_point) {
  if (code_point < 0x80) return std::isalnum(static_cast<int>(code_point)) != 0;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8 != nullptr && iswalnum_l(static_cast<wint_t>(code_point), utf8) != 0;
}

struct Piece {
  std::string text;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool spaced = false;  // white space comes before it inside its token
  bool has_alnum = false;
};

// Splits a token's text into runs of non-white-space characters, each timed by its character
// positions within the token's span [ts, ts + d).
std::vector<Piece> split_pieces(std::string_view text, std::int64_t ts, std::int64_t d) {
  std::vector<char32_t> chars;
  std::vector<std::size_t> offsets;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 0;
    chars.push_back(common::decode_utf8(text, pos, length));
    offsets.push_back(pos);
    pos += length;
  }
  offsets.push_back(text.size());
  const auto n = static_cast<std::int64_t>(chars.size());
  std::vector<Piece> pieces;
  for (std::int64_t a = 0; a < n;) {
    if (common::is_unicode_white_space(chars[a])) {
      ++a;
      continue;
    }
    std::int64_t b = a;
    bool has_alnum = false;
    while (b < n && !common::is_unicode_white_space(chars[b])) has_alnum |= is_alphanumeric(chars[b++]);
    Piece piece{std::string(text.substr(offsets[a], offsets[b] - offsets[a])), ts + d * a / n, ts + d * b / n, a > 0,
                has_alnum};
    if (piece.start < piece.end) pieces.push_back(std::move(piece));
    a = b;
  }
  return pieces;
}

bool is_special_text(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.starts_with("<|") && trimmed.ends_with("|>");
}

}  // namespace

bool is_bracketed_only(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode(text);
  if (trimmed.empty()) return false;
  return (trimmed.front() == '[' && trimmed.back() == ']') || (trimmed.front() == '(' && trimmed.back() == ')');
}

std::vector<WordSpan> words_from_tokens(const std::vector<TokenTiming>& tokens, std::int64_t start_ms,
                                        std::int64_t end_ms) {
  std::vector<WordSpan> words;
  if (start_ms >= end_ms) return words;
  std::optional<WordSpan> current;
  const auto finish = [&] {
    if (!current) return;
    current->text = std::string(common::trim_unicode(current->text));
    if (!current->text.empty() && current->start_ms < current->end_ms) words.push_back(std::move(*current));
    current.reset();
  };
  for (const TokenTiming& token : tokens) {
    // whisper.cpp names its special tokens "[_BEG_]", "[_TT_42]" and so on, never "<|...|>", so
    // they are known by their ids as well as by that text.
    if (!token.text || token.special) continue;
    const std::string text = common::to_valid_utf8(*token.text);
    const std::string_view trimmed = common::trim_unicode(text);
    if (trimmed.empty() || is_special_text(trimmed)) continue;
    const std::int64_t ts = std::clamp(token.t0 * 10, start_ms, end_ms);
    const std::int64_t te = std::clamp(token.t1 * 10, start_ms, end_ms);
    if (te <= ts) continue;
    for (Piece& piece : split_pieces(text, ts, te - ts)) {
      if (piece.spaced) finish();
      if (current) {
        current->text += piece.text;
        current->end_ms = std::max(current->end_ms, piece.end);
      } else if (piece.has_alnum) {
        current = WordSpan{std::move(piece.text), piece.start, piece.end};
      }
    }
  }
  finish();
  return words;
}

}  // namespace transcription
