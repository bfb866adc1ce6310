#pragma once
// The data root: the one folder that holds everything the core keeps
// ($XDG_DATA_HOME/Murmelo, by default ~/.local/share/Murmelo).
//
// An older install kept its data in $XDG_DATA_HOME/com.murmelo.app. The first call that finds that
// folder copies every regular file missing from the data root into it, then moves the old folder
// aside as "com.murmelo.legacy-data" (or "-1" ... "-31" after it when that name is taken). A marker
// file in the data root records a finished copy, so the copy runs once even when the old folder
// cannot be moved: files the user deleted later never come back.
#include <filesystem>

#include "common/result.h"

namespace lib {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
common::Result<std::filesystem::path> data_home();

// The data root, created with all missing parents, after the one-time migration. Any thread.
common::Result<std::filesystem::path> app_data_dir();

// Copies every regular file of `source` missing at `destination`, recursively; never overwrites,
// skips symbolic links and special files, creates empty folders. Each file is copied to a
// temporary name first and renamed into place.
common::Status copy_dir_missing(const std::filesystem::path& source, const std::filesystem::path& destination);

// Name of the marker that records a finished migration, inside the data root.
inline constexpr const char* kLegacyMigratedMarker = ".legacy-data-migrated";

}  // namespace lib
