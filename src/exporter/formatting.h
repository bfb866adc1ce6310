#pragma once
// Number, time and text formatting shared by the exporters.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

namespace detail {
inline void append_part(std::string& out, std::string_view part) { out += part; }
inline void append_part(std::string& out, char part) { out += part; }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append_part(std::string& out, T number) {
  out += std::to_string(number);
}
}  // namespace detail

// Texts, characters and integers joined into one text.
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (detail::append_part(out, parts), ...);
  return out;
}

// `number` in decimal, zero-padded to at least `width` digits (a minus sign before the padding).
std::string zero_padded(std::int64_t number, int width);

// "512 B", "1.50 KB", "10.0 KB", up to GB: two decimals below 10, one otherwise. Decimals are
// rounded from the exact binary value, an exact tie to the even digit (1152 bytes: "1.12 KB").
std::string format_file_size(std::uint64_t bytes);

// HH:MM:SS, hours not wrapped at 24 (three digits from 100 hours on).
std::string format_timestamp_hms(std::int64_t ms);

// HH:MM:SS followed by `separator` and the milliseconds: "," for SubRip, "." for WebVTT.
std::string format_cue_time(std::int64_t ms, char separator);

// Greedy word wrap at `width` characters (Unicode scalar values); longer words are cut. White-space
// runs separate words. Empty or all-white-space text gives one empty line.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

// The lines of a free text as given: split at "\n", a "\r" before it removed, no line after a final
// "\n".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace exporter
