/*
 * Translates model ids to enum values and back, and gives each model its file name and download
 * address. Repositories and the default hub address are fixed by build macros, while HubSettings
 * can replace the hub at run time. whisper_url and parakeet_file_url only pick repository and
 * file; file_url assembles the address.
 */
#include "model_manager/catalogue.h"

namespace model_manager {

namespace {

// whisper.cpp's Parakeet engine runs one ggml file per model, as its conversion script writes it.
constexpr const char* kParakeet06bFile = "parakeet-tdt-0.6b-v3-f16.bin";
// No conversion of this model is published; the name is the one such a conversion would carry.
constexpr const char* kParakeet11bFile = "parakeet-tdt-1.1b-f16.bin";

}  // namespace

// Parakeet ids give nullopt too, which is how list_models and download_model tell the two families
// apart.
std::optional<ModelSize> model_size_from_str(std::string_view id) {
  if (id == "tiny") return ModelSize::Tiny;
  if (id == "base") return ModelSize::Base;
  if (id == "small") return ModelSize::Small;
  if (id == "medium") return ModelSize::Medium;
  if (id == "large") return ModelSize::Large;
  return std::nullopt;
}

// Uses the enum value as an index, so the enumerators must keep the order of the first five
// entries of kModelIds: Large is 4 and gives "large".
std::string_view model_size_id(ModelSize size) { return kModelIds[static_cast<std::size_t>(size)]; }

std::string_view whisper_file_name(ModelSize size) {
  switch (size) {
    case ModelSize::Tiny: return "ggml-tiny.bin";
    case ModelSize::Base: return "ggml-base.bin";
    case ModelSize::Small: return "ggml-small.bin";
    case ModelSize::Medium: return "ggml-medium.bin";
    case ModelSize::Large: return "ggml-large-v3.bin";
  }
  // Reached only by a value outside the enum.
  return {};
}

std::optional<ParakeetVariant> parakeet_variant_from_str(std::string_view id) {
  if (id == "parakeet-tdt-0.6b-v3") return ParakeetVariant::V0_6bV3;
  if (id == "parakeet-tdt-1.1b") return ParakeetVariant::V1_1b;
  return std::nullopt;
}

// Whatever is not V0_6bV3 is treated as the 1.1b model, here and in the functions below, so a new
// variant needs its own branch in each.
std::string_view parakeet_id(ParakeetVariant variant) {
  return variant == ParakeetVariant::V0_6bV3 ? "parakeet-tdt-0.6b-v3" : "parakeet-tdt-1.1b";
}

// Each relative path serves twice: as the end of the download address and as the place inside the
// variant's local folder.
std::vector<ParakeetModelFile> parakeet_files(ParakeetVariant variant) {
  if (variant == ParakeetVariant::V0_6bV3) return {{kParakeet06bFile, MURMELO_PARAKEET_TDT_0_6B_V3_REPOSITORY}};
  return {{kParakeet11bFile, MURMELO_PARAKEET_TDT_1_1B_REPOSITORY}};
}

std::optional<std::string> parakeet_unavailable_text(ParakeetVariant variant) {
  if (variant == ParakeetVariant::V0_6bV3) return std::nullopt;
  return std::string(parakeet_id(variant)) +
         " cannot run on Linux yet: there is no model file of it for whisper.cpp's Parakeet engine";
}

std::string default_model_hub_base_url() { return MURMELO_MODEL_HUB_BASE_URL; }

std::string file_url(const HubSettings& hub, std::string_view repository, std::string_view file) {
  // Plain joining with no escaping or slash handling, so `base_url` must not end in "/".
  // Repository "org/models" and file "ggml-tiny.bin" give base_url +
  // "/org/models/resolve/main/ggml-tiny.bin".
  return hub.base_url + "/" + std::string(repository) + "/resolve/main/" + std::string(file);
}

std::string whisper_url(const HubSettings& hub, ModelSize size) {
  return file_url(hub, MURMELO_WHISPER_REPOSITORY, whisper_file_name(size));
}

std::string parakeet_file_url(const HubSettings& hub, const ParakeetModelFile& file) {
  return file_url(hub, file.repository, file.relative_path);
}

}  // namespace model_manager
