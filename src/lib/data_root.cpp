/*
 * Finds the data root below the user's data folder and, when the old folder is there and the
 * marker is not, carries its files over first. app_data_dir drives this: data_home gives the base,
 * then migrate copies, writes the marker and moves the old folder aside, in that order. A copy
 * that fails halfway leaves no marker, so the next call runs it again and skips the files already
 * in place.
 */
#include "lib/data_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/files.h"
#include "common/os_error.h"
#include "common/scoped_temp_file.h"

namespace lib {

namespace fs = std::filesystem;
using common::fail;
using common::os_error_text;
using common::Result;
using common::Status;

namespace {

constexpr const char* kDataFolder = "Murmelo";
constexpr const char* kOldFolder = "com.murmelo.app";
constexpr const char* kAsideFolder = "com.murmelo.legacy-data";

// An empty or relative HOME is passed over for the password database entry, which must be absolute
// too.
std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return fs::path(home);
  if (const passwd* entry = ::getpwuid(::getuid());
      entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    return fs::path(entry->pw_dir);
  }
  return std::nullopt;
}

// Any failure of stat reads as absent, so a link whose target is gone does too.
bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status copy_file_into_place(const fs::path& source, const fs::path& destination) {
  auto temp = common::ScopedTempFile::beside(destination);
  std::error_code error;
  fs::copy_file(source, temp.path(), fs::copy_options::none, error);
  if (error) return fail(os_error_text(error));
  // Never overwrite: a file that appeared meanwhile wins.
  MU_CHECK(temp.commit_without_replacing());
  return {};
}

// Moves the old folder to the first free aside name; false when none could be used.
bool move_old_folder_aside(const fs::path& old_folder) {
  // The rename itself is the test for a free name, so nobody can take the name between a check and
  // the move.
  const auto moved = common::first_free_name(
      old_folder.parent_path(), kAsideFolder, "",
      [&](const fs::path& aside) { return common::rename_without_replacing(old_folder, aside); }, "no free name");
  return moved.has_value();
}

// A failure is dropped: the copy is complete by now, and moving the old folder aside also prevents
// a second one.
void write_marker(const fs::path& data_root) {
  bool existed = false;
  (void)common::create_new_file(data_root / kLegacyMigratedMarker, "", existed);
}

Status migrate(const fs::path& old_folder, const fs::path& data_root) {
  MU_CHECK(common::create_dirs(data_root));
  MU_CHECK(copy_dir_missing(old_folder, data_root));
  write_marker(data_root);
  (void)move_old_folder_aside(old_folder);
  return {};
}

}  // namespace

Status copy_dir_missing(const fs::path& source, const fs::path& destination) {
  DIR* listing = ::opendir(source.c_str());
  if (listing == nullptr) return fail(os_error_text(errno));
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{listing};

  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, and the
    // loop body may have left it set.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error_text(errno));
      return {};
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path from = source / name;
    const fs::path to = destination / name;
    struct stat info {};
    // lstat describes a link itself, not its target, so a link to a parent folder cannot make the
    // recursion endless.
    if (::lstat(from.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(info.st_mode)) {
      MU_CHECK(common::create_dirs(to));
      MU_CHECK(copy_dir_missing(from, to));
    } else if (S_ISREG(info.st_mode)) {
      if (exists_following_links(to)) continue;
      MU_CHECK(copy_file_into_place(from, to));
    }
    // Symbolic links, pipes, sockets and devices are not carried over.
  }
}

Result<fs::path> data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  const auto home = home_folder();
  if (!home) return fail("unknown path");
  return *home / ".local" / "share";
}

Result<fs::path> app_data_dir() {
  MU_TRY(const fs::path base, data_home());
  const fs::path data_root = base / kDataFolder;
  const fs::path old_folder = base / kOldFolder;
  // With XDG_DATA_HOME=/data this looks for /data/com.murmelo.app and
  // /data/Murmelo/.legacy-data-migrated.
  if (exists_following_links(old_folder) && !exists_following_links(data_root / kLegacyMigratedMarker)) {
    MU_CHECK(migrate(old_folder, data_root));
  }
  MU_CHECK(common::create_dirs(data_root));
  return data_root;
}

}  // namespace lib
