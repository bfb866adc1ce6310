#pragma once
// The seven speech models: their ids, engines, files and download addresses.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model_manager {

enum class ModelSize { Tiny, Base, Small, Medium, Large };

// Exactly "tiny", "base", "small", "medium" or "large" (case-sensitive).
std::optional<ModelSize> model_size_from_str(std::string_view id);
std::string_view model_size_id(ModelSize size);
// "ggml-tiny.bin" ... "ggml-large-v3.bin".
std::string_view whisper_file_name(ModelSize size);

// The two Parakeet models: variant 0 is "parakeet-tdt-0.6b-v3", variant 1 "parakeet-tdt-1.1b".
enum class ParakeetVariant { V0_6bV3 = 0, V1_1b = 1 };

std::optional<ParakeetVariant> parakeet_variant_from_str(std::string_view id);
std::string_view parakeet_id(ParakeetVariant variant);

struct ParakeetModelFile {
  std::string relative_path;
  std::string url;
};

// The files a Parakeet model needs, in download order.
std::vector<ParakeetModelFile> parakeet_files(ParakeetVariant variant);

// Every model id, in the order list_models reports them.
inline constexpr std::array<std::string_view, 7> kModelIds = {
    "tiny", "base", "small", "medium", "large", "parakeet-tdt-0.6b-v3", "parakeet-tdt-1.1b"};

// "<hub>/<repository>/resolve/main/<file>".
std::string whisper_url(ModelSize size);

// The hub's origin: a build setting (test builds may take MURMELO_MODEL_HUB_BASE_URL).
std::string model_hub_base_url();

}  // namespace model_manager
