#include "history/quarantine.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/clock.h"
#include "common/files.h"
#include "common/os_error.h"

namespace history {

namespace fs = std::filesystem;
using common::fail;

namespace {

// The files SQLite may keep beside a database, by the suffix added to its name.
constexpr const char* kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

fs::path with_suffix(const fs::path& path, const char* suffix) { return fs::path(path.string() + suffix); }

bool name_in_use(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Renames without ever replacing `to`; returns false when `to` exists.
common::Result<bool> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return fail(common::os_error_text(errno));
  // A file system without RENAME_NOREPLACE: nothing else renames into this folder at start-up.
  if (name_in_use(to)) return false;
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(common::os_error_text(errno));
  return true;
}

// Takes `target` for the database and its side files, or returns false when any of those names is
// taken.
common::Result<bool> move_library_to(const fs::path& db_path, const fs::path& target) {
  for (const char* suffix : kSideFileSuffixes) {
    if (name_in_use(with_suffix(target, suffix))) return false;
  }
  MU_TRY(const bool moved, rename_no_replace(db_path, target));
  if (!moved) return false;
  for (const char* suffix : kSideFileSuffixes) {
    const fs::path side_file = with_suffix(db_path, suffix);
    if (!name_in_use(side_file)) continue;
    MU_TRY(const bool side_moved, rename_no_replace(side_file, with_suffix(target, suffix)));
    if (!side_moved) return fail("cannot move " + side_file.string() + " aside: the name is taken");
  }
  return true;
}

}  // namespace

common::Status quarantine_db(const fs::path& db_path) {
  if (!name_in_use(db_path)) return {};

  const std::string stem = "history.corrupt-" + std::to_string(common::now_unix_secs());
  const auto moved = common::first_free_name(
      db_path.parent_path(), stem, ".db", [&](const fs::path& target) { return move_library_to(db_path, target); },
      "no free name to move the damaged library aside");
  if (!moved) return fail(moved.error());
  return {};
}

}  // namespace history
