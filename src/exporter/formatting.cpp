/*
 * Turns times, sizes and free text into the strings the exporters print. Both time formats go
 * through split_hms and hms_text. wrap_text gets its words from split_words, fills lines with them
 * and leaves words wider than a line to cut_word. Widths count decoded characters while positions
 * count bytes, and cuts are made only between whole sequences. The views from split_words and
 * split_lines point into the caller's text, which must outlive them.
 */
#include "exporter/formatting.h"

#include <cstdio>

#include "common/unicode.h"

namespace exporter {

namespace {

struct Hms {
  std::int64_t hours;
  std::int64_t minutes;
  std::int64_t seconds;
};

// Truncating division, as the documents have always shown times.
Hms split_hms(std::int64_t ms) {
  // 3,725,999 ms gives 1 hour, (3725 - 3600) / 60 = 2 minutes and 3725 - 62 * 60 = 5 seconds; the
  // remaining 999 ms are dropped.
  const std::int64_t hours = ms / 3'600'000;
  const std::int64_t minutes = (ms / 1000 - hours * 3600) / 60;
  const std::int64_t seconds = ms / 1000 - (ms / 60'000) * 60;
  return {hours, minutes, seconds};
}

std::string hms_text(const Hms& t) {
  return concat(zero_padded(t.hours, 2), ":", zero_padded(t.minutes, 2), ":", zero_padded(t.seconds, 2));
}

// One word cut into pieces of `width` characters, each piece a whole number of UTF-8 sequences.
void cut_word(std::string_view word, std::size_t width, std::vector<std::string>& lines) {
  std::size_t piece_start = 0;
  std::size_t characters = 0;
  // Each pass advances by the decoded length, so the loop relies on decode_utf8 reporting at least
  // 1 byte.
  for (std::size_t pos = 0; pos < word.size();) {
    std::size_t length = 0;
    common::decode_utf8(word, pos, length);
    pos += length;
    if (++characters == width) {
      lines.emplace_back(word.substr(piece_start, pos - piece_start));
      piece_start = pos;
      characters = 0;
    }
  }
  // The rest that did not fill a piece: 7 characters at width 3 give 3, 3 and 1, while 6 leave
  // nothing here.
  if (piece_start < word.size()) lines.emplace_back(word.substr(piece_start));
}

// Carries the character count along so that wrap_text need not decode the word again.
struct Word {
  std::string_view text;
  std::size_t characters;
};

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t start = 0;
  std::size_t characters = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 0;
    const char32_t code_point = common::decode_utf8(text, pos, length);
    if (common::is_unicode_white_space(code_point)) {
      // `pos` is still at the white space, so the word ends just before it. In a run of white
      // space only the first character closes a word.
      if (in_word) words.push_back({text.substr(start, pos - start), characters});
      in_word = false;
    } else {
      if (!in_word) {
        start = pos;
        characters = 0;
        in_word = true;
      }
      ++characters;
    }
    pos += length;
  }
  // A word that reaches the end of the text has no white space after it to close it.
  if (in_word) words.push_back({text.substr(start), characters});
  return words;
}

}  // namespace

std::string zero_padded(std::int64_t number, int width) {
  std::string digits = std::to_string(number);
  // The sign does not count towards the width: -5 at width 2 needs 3 characters, and the zero goes
  // in after the minus, giving "-05".
  const std::size_t sign = number < 0 ? 1 : 0;
  const std::size_t wanted = static_cast<std::size_t>(width) + sign;
  if (digits.size() < wanted) digits.insert(sign, wanted - digits.size(), '0');
  return digits;
}

std::string format_file_size(std::uint64_t bytes) {
  if (bytes < 1024) return concat(bytes, " B");
  double value = static_cast<double>(bytes) / 1024.0;
  const char* unit = "KB";
  // Moves up one unit for each full 1024 and stops at GB, so larger sizes just grow in number:
  // 2,199,023,255,552 bytes are "2048.0 GB".
  for (const char* next : {"MB", "GB"}) {
    if (value < 1024.0) break;
    value /= 1024.0;
    unit = next;
  }
  char digits[64];
  std::snprintf(digits, sizeof digits, value < 10.0 ? "%.2f" : "%.1f", value);
  return concat(std::string_view(digits), " ", std::string_view(unit));
}

std::string format_timestamp_hms(std::int64_t ms) { return hms_text(split_hms(ms)); }

std::string format_cue_time(std::int64_t ms, char separator) {
  return concat(hms_text(split_hms(ms)), separator, zero_padded(ms % 1000, 3));
}

std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
  // cut_word finishes a piece when its count equals the width, which 0 would never do, so every
  // word would stay uncut.
  if (width == 0) width = 1;
  std::vector<std::string> lines;
  std::string current;
  std::size_t current_characters = 0;
  for (const Word& word : split_words(text)) {
    if (word.characters > width) {
      // The line in progress goes out first to keep the words in order. The last piece of the cut
      // word is not filled up: "ab abcdefg hi" at width 5 gives "ab", "abcde", "fg", "hi".
      if (!current.empty()) lines.push_back(std::move(current));
      // A moved-from string has unspecified content; clearing it makes the later tests for an
      // empty line reliable.
      current.clear();
      current_characters = 0;
      cut_word(word.text, width, lines);
    } else if (current.empty()) {
      current = word.text;
      current_characters = word.characters;
    } else if (current_characters + 1 + word.characters > width) {
      lines.push_back(std::move(current));
      current = word.text;
      current_characters = word.characters;
    } else {
      // The joining space counts: at width 5, "ab" and "cd" share a line (2 + 1 + 2), but "ab" and
      // "cde" would need 6.
      current += ' ';
      current += word.text;
      current_characters += 1 + word.characters;
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" directly before a "\n" is dropped, so "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace exporter
