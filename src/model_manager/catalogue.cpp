#include "model_manager/catalogue.h"

namespace model_manager {

namespace {

constexpr std::array<const char*, 10> kParakeet06bFiles = {
    "encoder.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
    "encoder.mlpackage/Data/com.apple.CoreML/model.mlmodel",
    "encoder.mlpackage/Manifest.json",
    "decoder.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
    "decoder.mlpackage/Data/com.apple.CoreML/model.mlmodel",
    "decoder.mlpackage/Manifest.json",
    "joint.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
    "joint.mlpackage/Data/com.apple.CoreML/model.mlmodel",
    "joint.mlpackage/Manifest.json",
    "tokenizer.json",
};

constexpr std::array<const char*, 11> kParakeet11bFiles = {
    "parakeet_mel_encoder.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
    "parakeet_mel_encoder.mlpackage/Data/com.apple.CoreML/model.mlmodel",
    "parakeet_mel_encoder.mlpackage/Manifest.json",
    "parakeet_decoder.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
    "parakeet_decoder.mlpackage/Data/com.apple.CoreML/model.mlmodel",
    "parakeet_decoder.mlpackage/Manifest.json",
    "parakeet_joint_decision_single_step.mlpackage/Data/com.apple.CoreML/weights/weight.bin",
    "parakeet_joint_decision_single_step.mlpackage/Data/com.apple.CoreML/model.mlmodel",
    "parakeet_joint_decision_single_step.mlpackage/Manifest.json",
    "metadata.json",
    "vocab.json",
};

}  // namespace

std::optional<ModelSize> model_size_from_str(std::string_view id) {
  if (id == "tiny") return ModelSize::Tiny;
  if (id == "base") return ModelSize::Base;
  if (id == "small") return ModelSize::Small;
  if (id == "medium") return ModelSize::Medium;
  if (id == "large") return ModelSize::Large;
  return std::nullopt;
}

std::string_view model_size_id(ModelSize size) { return kModelIds[static_cast<std::size_t>(size)]; }

std::string_view whisper_file_name(ModelSize size) {
  switch (size) {
    case ModelSize::Tiny: return "ggml-tiny.bin";
    case ModelSize::Base: return "ggml-base.bin";
    case ModelSize::Small: return "ggml-small.bin";
    case ModelSize::Medium: return "ggml-medium.bin";
    case ModelSize::Large: return "ggml-large-v3.bin";
  }
  return {};
}

std::optional<ParakeetVariant> parakeet_variant_from_str(std::string_view id) {
  if (id == "parakeet-tdt-0.6b-v3") return ParakeetVariant::V0_6bV3;
  if (id == "parakeet-tdt-1.1b") return ParakeetVariant::V1_1b;
  return std::nullopt;
}

std::string_view parakeet_id(ParakeetVariant variant) {
  return variant == ParakeetVariant::V0_6bV3 ? "parakeet-tdt-0.6b-v3" : "parakeet-tdt-1.1b";
}

std::vector<ParakeetModelFile> parakeet_files(ParakeetVariant variant) {
  std::vector<ParakeetModelFile> files;
  const auto add_all = [&files](const auto& table, std::string_view repository) {
    for (const char* path : table) files.push_back({path, std::string(repository)});
  };
  if (variant == ParakeetVariant::V0_6bV3) {
    add_all(kParakeet06bFiles, MURMELO_PARAKEET_TDT_0_6B_V3_REPOSITORY);
  } else {
    add_all(kParakeet11bFiles, MURMELO_PARAKEET_TDT_1_1B_REPOSITORY);
  }
  return files;
}

std::string default_model_hub_base_url() { return MURMELO_MODEL_HUB_BASE_URL; }

std::string file_url(const HubSettings& hub, std::string_view repository, std::string_view file) {
  return hub.base_url + "/" + std::string(repository) + "/resolve/main/" + std::string(file);
}

std::string whisper_url(const HubSettings& hub, ModelSize size) {
  return file_url(hub, MURMELO_WHISPER_REPOSITORY, whisper_file_name(size));
}

std::string parakeet_file_url(const HubSettings& hub, const ParakeetModelFile& file) {
  return file_url(hub, file.repository, file.relative_path);
}

}  // namespace model_manager
