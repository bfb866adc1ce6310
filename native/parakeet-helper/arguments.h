#pragma once
// The Parakeet helper's command line: "--model-id", "--model-dir", "--audio-path" and "--language",
// each followed by its value; all four are required, a repeated option keeps its last value, and
// anything else in option position is refused.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace parakeet_helper {

struct HelperArguments {
  std::string model_id;  // "parakeet-tdt-0.6b-v3" or "parakeet-tdt-1.1b"
  std::filesystem::path model_dir;
  std::filesystem::path audio_path;  // a 16 kHz mono 16-bit WAV file
  std::string language;              // "auto" or a code; the model finds the language itself
};

// Reads the arguments after the program name. The error is the one line the program prints.
std::expected<HelperArguments, std::string> parse_arguments(const std::vector<std::string>& arguments);

// The model file the helper runs: "<model id>-f16.bin" in the model folder, the name the model
// catalogue downloads it under.
std::filesystem::path model_file(const HelperArguments& arguments);

}  // namespace parakeet_helper
