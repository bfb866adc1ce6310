#pragma once
// The decode helper's command line: options as key and value pairs, a repeated option keeps its
// last value, anything else in key position is refused.
#include <expected>
#include <string>
#include <vector>

namespace decode_helper {

struct DecodeArguments {
  std::string input_path;
  std::string output_path;
  double sample_rate = 16000;
  unsigned channels = 1;
};

// Reads the arguments after the program name. The error is the one line the program prints.
std::expected<DecodeArguments, std::string> parse_arguments(const std::vector<std::string>& arguments);

}  // namespace decode_helper
