#pragma once
// Where model files live under the data root, and whether a model is complete.
#include <filesystem>

#include "common/result.h"
#include "model_manager/catalogue.h"

namespace model_manager {

inline constexpr const char* kParakeetMarker = ".download-complete";

// <data root>/models, created when missing.
common::Result<std::filesystem::path> models_dir();

// The whisper model file of `size`; nothing on disk is checked.
common::Result<std::filesystem::path> path_for(ModelSize size);

// <models>/parakeet/<id>, created when missing.
common::Result<std::filesystem::path> parakeet_dir_for(ParakeetVariant variant);

// The folder holds the completion marker and every required file, each larger than 0 bytes.
common::Result<bool> is_parakeet_downloaded(ParakeetVariant variant);

}  // namespace model_manager
