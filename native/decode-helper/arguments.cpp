/*
 * Turns the words after the program name into a DecodeArguments, or into one line of text about
 * the first problem met. parse_arguments walks the list two words at a time and passes on the
 * error text of the number and channel parsers unchanged. Required options are checked after the
 * walk, so a bad option is reported before a missing one.
 */
#include "arguments.h"

#include <cmath>
#include <cstdlib>

namespace decode_helper {

namespace {

// A decimal (or hexadecimal, "inf", "nan") number that fills the whole text. Leading white space
// is refused rather than skipped.
bool parse_whole_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text.front());
  // strtod skips leading white space itself, so " 16000" would otherwise pass.
  if (first == ' ' || (first >= '\t' && first <= '\r')) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);  // the program never changes the C locale
  // "16000Hz" leaves `end` at the H, and text without a number leaves it at the start; both are
  // refused.
  return end == text.c_str() + text.size();
}

std::expected<double, std::string> parse_sample_rate(const std::string& text) {
  double rate = 0;
  // Written as a negation so that NaN fails too; "inf" passes here and is refused by whole_hertz
  // in the decoder.
  if (!parse_whole_double(text, rate) || !(rate > 0)) {
    return std::unexpected("invalid --sample-rate value: " + text);
  }
  return rate;
}

std::expected<unsigned, std::string> parse_channels(const std::string& text) {
  if (text == "1" || text == "mono") return 1u;
  if (text == "2" || text == "stereo") return 2u;
  return std::unexpected("unsupported --channels value: " + text);
}

}  // namespace

std::expected<DecodeArguments, std::string> parse_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::unexpected(std::string("missing required --input argument"));
  DecodeArguments parsed;
  bool has_input = false;
  bool has_output = false;
  // The word after a key is taken as its value even if it looks like an option: "--input --output"
  // sets the input path to "--output".
  for (std::size_t key_at = 0; key_at < arguments.size(); key_at += 2) {
    const std::string& key = arguments[key_at];
    if (key != "--input" && key != "--output" && key != "--sample-rate" && key != "--channels") {
      return std::unexpected("unknown argument: " + key);
    }
    if (key_at + 1 >= arguments.size()) return std::unexpected("missing value for " + key);
    const std::string& value = arguments[key_at + 1];
    if (key == "--input") {
      parsed.input_path = value;
      has_input = true;
    } else if (key == "--output") {
      parsed.output_path = value;
      has_output = true;
    } else if (key == "--sample-rate") {
      auto rate = parse_sample_rate(value);
      if (!rate) return std::unexpected(rate.error());
      parsed.sample_rate = *rate;
    } else {
      auto channels = parse_channels(value);
      if (!channels) return std::unexpected(channels.error());
      parsed.channels = *channels;
    }
  }
  // Flags, not empty paths, decide this, so an empty value counts as given.
  if (!has_input) return std::unexpected(std::string("missing required --input argument"));
  if (!has_output) return std::unexpected(std::string("missing required --output argument"));
  return parsed;
}

}  // namespace decode_helper
