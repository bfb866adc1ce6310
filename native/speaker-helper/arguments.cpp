/*
 * Turns the command line into a HelperArguments by walking it two entries at a time, key then
 * value. The speaker count is validated as soon as it is met, while the two required options are
 * checked after the loop, so an error in a pair is reported before a missing option. The first
 * problem found ends the parse.
 */
#include "arguments.h"

#include <charconv>

namespace speaker_helper {

namespace {

constexpr const char* kBadSpeakerCount = "expected speakers must be 2 or greater";

// An optional sign and one or more ASCII digits filling the whole text, within 64 bits.
std::optional<std::int64_t> parse_whole_integer(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A second sign is refused here because from_chars accepts a minus itself: without this, "+-5"
  // would lose its plus and parse as -5.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  // Parsed with its sign so that the most negative 64-bit number fits.
  const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const char* end = signed_digits.data() + signed_digits.size();
  const auto [stop, error] = std::from_chars(signed_digits.data(), end, value);
  // A number beyond 64 bits sets the error, and trailing text leaves `stop` short of the end, as
  // "3x" does.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

common::Result<std::int64_t> parse_speaker_count(const std::string& text) {
  const auto count = parse_whole_integer(text);
  // Text that isn't a number and a number below 2 get the same message; "+3" passes as 3.
  if (!count || *count < 2) return common::fail(kBadSpeakerCount);
  return *count;
}

}  // namespace

common::Result<HelperArguments> parse_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return common::fail("missing required --request argument");
  // Held as optionals so that an option given with an empty value still counts as given.
  std::optional<std::string> request_path;
  std::optional<std::string> download_base;
  HelperArguments parsed;
  for (std::size_t key_at = 0; key_at < arguments.size(); key_at += 2) {
    const std::string& key = arguments[key_at];
    if (key != "--request" && key != "--download-base" && key != "--expected-speakers") {
      return common::fail("unknown argument: " + key);
    }
    // Tested after the key's name, so an unknown key in last place is reported as unknown, not as
    // lacking a value.
    if (key_at + 1 >= arguments.size()) return common::fail("missing value for " + key);
    const std::string& value = arguments[key_at + 1];
    if (key == "--request") {
      request_path = value;
    } else if (key == "--download-base") {
      download_base = value;
    } else {
      MU_TRY(parsed.expected_speakers, parse_speaker_count(value));
    }
  }
  if (!request_path) return common::fail("missing required --request argument");
  if (!download_base) return common::fail("missing required --download-base argument");
  parsed.request_path = *request_path;
  parsed.download_base = *download_base;
  return parsed;
}

}  // namespace speaker_helper
