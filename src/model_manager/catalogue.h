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
  std::string repository;  // on the model hub
};

// The files a Parakeet model needs, in download order: the ggml model file of whisper.cpp's Parakeet
// engine, which the Parakeet helper runs.
std::vector<ParakeetModelFile> parakeet_files(ParakeetVariant variant);

// Why a Parakeet model cannot be downloaded or run in this build, or none when it can.
std::optional<std::string> parakeet_unavailable_text(ParakeetVariant variant);

// Every model id, in the order list_models reports them.
inline constexpr std::array<std::string_view, 7> kModelIds = {
    "tiny", "base", "small", "medium", "large", "parakeet-tdt-0.6b-v3", "parakeet-tdt-1.1b"};

// The hub's origin as the build sets it.
std::string default_model_hub_base_url();

// Where model files come from and how long a download waits on a silent connection: managed state,
// the build's values unless start-up hands in others (test builds point them at a loopback hub).
struct HubSettings {
  std::string base_url = default_model_hub_base_url();
  long stall_secs = 60;  // no byte for this long ends a transfer
};

// "<hub>/<repository>/resolve/main/<file>".
std::string file_url(const HubSettings& hub, std::string_view repository, std::string_view file);
std::string whisper_url(const HubSettings& hub, ModelSize size);
std::string parakeet_file_url(const HubSettings& hub, const ParakeetModelFile& file);

}  // namespace model_manager
