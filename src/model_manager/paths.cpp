/*
 * Builds the model paths under the data root, creating folders on the way, and decides from the
 * files on disk whether a Parakeet model is complete.
 */
#include "model_manager/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "common/files.h"
#include "common/os_error.h"
#include "lib/data_root.h"

namespace model_manager {

namespace fs = std::filesystem;
using common::fail;
using common::Result;

namespace {

// stat() that tells "absent" (false) apart from "cannot be read" (an error).
Result<std::optional<struct stat>> stat_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return std::optional<struct stat>(info);
  // ENOTDIR means that a parent in the path is a plain file, so nothing can exist below it. Other
  // errors, such as a denied permission, are passed on and not reported as "absent".
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<struct stat>();
  return fail(common::os_error_text(errno));
}

}  // namespace

Result<fs::path> models_dir() {
  MU_TRY(const fs::path root, lib::app_data_dir());
  const fs::path folder = root / "models";
  MU_CHECK(common::create_dirs(folder));
  return folder;
}

Result<fs::path> path_for(ModelSize size) {
  MU_TRY(const fs::path folder, models_dir());
  return folder / whisper_file_name(size);
}

Result<fs::path> parakeet_dir_for(ParakeetVariant variant) {
  MU_TRY(const fs::path folder, models_dir());
  const fs::path model_folder = folder / "parakeet" / parakeet_id(variant);
  MU_CHECK(common::create_dirs(model_folder));
  return model_folder;
}

// Asking creates the model folder when it is missing, through parakeet_dir_for(). The marker alone
// is not enough: a required file that was deleted or emptied later makes the answer false. An
// unreadable path gives an error, not false.
Result<bool> is_parakeet_downloaded(ParakeetVariant variant) {
  MU_TRY(const fs::path folder, parakeet_dir_for(variant));
  MU_TRY(const auto folder_info, stat_of(folder));
  if (!folder_info || !S_ISDIR(folder_info->st_mode)) return false;
  MU_TRY(const auto marker, stat_of(folder / kParakeetMarker));
  if (!marker || !S_ISREG(marker->st_mode)) return false;
  for (const ParakeetModelFile& file : parakeet_files(variant)) {
    MU_TRY(const auto info, stat_of(folder / file.relative_path));
    if (!info || !S_ISREG(info->st_mode) || info->st_size <= 0) return false;
  }
  return true;
}

}  // namespace model_manager
