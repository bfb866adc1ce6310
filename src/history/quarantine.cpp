#include "history/quarantine.h"

#include <string>

#include "common/clock.h"
#include "common/files.h"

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

// Takes `target` for the database and its side files, or returns false when any of those names is
// taken.
common::Result<bool> move_library_to(const fs::path& db_path, const fs::path& target) {
  for (const char* suffix : kSideFileSuffixes) {
    if (name_in_use(with_suffix(target, suffix))) return false;
  }
  MU_TRY(const bool moved, common::rename_without_replacing(db_path, target));
  if (!moved) return false;
  for (const char* suffix : kSideFileSuffixes) {
    const fs::path side_file = with_suffix(db_path, suffix);
    if (!name_in_use(side_file)) continue;
    MU_TRY(const bool side_moved, common::rename_without_replacing(side_file, with_suffix(target, suffix)));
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
