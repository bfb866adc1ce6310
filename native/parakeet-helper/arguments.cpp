/*
 * Turns the argument list into a checked HelperArguments and derives the model's path from it.
 * Values are held as optionals until the list ends and are then tested in a fixed order, so the
 * first missing option in that order is the one reported.
 */
#include "arguments.h"

#include <array>
#include <optional>

namespace parakeet_helper {

namespace {

constexpr std::array<const char*, 2> kModelIds = {"parakeet-tdt-0.6b-v3", "parakeet-tdt-1.1b"};

bool is_model_id(const std::string& id) {
  for (const char* known : kModelIds) {
    if (id == known) return true;
  }
  return false;
}

}  // namespace

std::expected<HelperArguments, std::string> parse_arguments(const std::vector<std::string>& arguments) {
  std::optional<std::string> model_id, model_dir, audio_path, language;
  // Walks in pairs of option and value: with three arguments, the pass at i = 2 finds no index 3
  // and reports a missing value. A value is taken as it stands, even if it begins with dashes.
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& option = arguments[i];
    std::optional<std::string>* slot = option == "--model-id"     ? &model_id
                                       : option == "--model-dir"  ? &model_dir
                                       : option == "--audio-path" ? &audio_path
                                       : option == "--language"   ? &language
                                                                  : nullptr;
    if (slot == nullptr) return std::unexpected("unknown argument: " + option);
    if (i + 1 >= arguments.size()) return std::unexpected("missing value for " + option);
    *slot = arguments[i + 1];
  }
  if (!model_id) return std::unexpected(std::string("missing --model-id"));
  if (!model_dir) return std::unexpected(std::string("missing --model-dir"));
  if (!audio_path) return std::unexpected(std::string("missing --audio-path"));
  if (!language) return std::unexpected(std::string("missing --language"));
  // The id becomes part of a file name in model_file(), so only the listed ids get through.
  if (!is_model_id(*model_id)) return std::unexpected("unknown model id: " + *model_id);
  return HelperArguments{*model_id, *model_dir, *audio_path, *language};
}

std::filesystem::path model_file(const HelperArguments& arguments) {
  return arguments.model_dir / (arguments.model_id + "-f16.bin");
}

}  // namespace parakeet_helper
