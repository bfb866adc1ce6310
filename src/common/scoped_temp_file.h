#pragma once
// A file written under a temporary name beside its final one and moved into place only when it is
// complete, so the final name never holds half a file. The temporary file is removed when the object
// goes, whatever happened, unless it was committed or deliberately kept.
//
// A file that is replaced keeps its permission bits. A file the user chose (an export) also keeps
// its symbolic link, as careful editors keep it: the link stays and the file it names gets the new
// content.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/result.h"

namespace common {

class ScopedTempFile {
 public:
  // A fresh short name in the folder of `final_path`, ".mu-<pid>-<unique>.tmp<extension>", so it
  // fits wherever the final name does. A short extension stays last, so a tool that picks its output
  // format by extension still sees the final one. A symbolic link under the final name is replaced,
  // never followed: the program's own files are never written where a planted link points.
  static ScopedTempFile beside(const std::filesystem::path& final_path);

  // Like beside, for a file the user chose: when `final_path` is a symbolic link, the file it names
  // through every link is the one replaced, and the temporary file goes beside that file.
  static ScopedTempFile through_links(const std::filesystem::path& final_path);

  // A fixed temporary name, such as a download's ".partial" file.
  ScopedTempFile(std::filesystem::path temp_path, std::filesystem::path final_path);

  ~ScopedTempFile();
  ScopedTempFile(ScopedTempFile&& other) noexcept;
  ScopedTempFile& operator=(ScopedTempFile&&) = delete;
  ScopedTempFile(const ScopedTempFile&) = delete;
  ScopedTempFile& operator=(const ScopedTempFile&) = delete;

  // Where to write.
  const std::filesystem::path& path() const { return temp_path_; }
  const std::filesystem::path& final_path() const { return final_path_; }

  // Creates the temporary file exclusively, open for writing, never readable by more than the file
  // it replaces and its owner. Errors are the system's text.
  Result<Fd> create() const;

  // Flushes the written bytes to the disk, gives the file the permission bits of the one it
  // replaces and renames it over the final name.
  Status commit();

  // Like commit, but never replaces a file already under the final name: answers false, and drops
  // the temporary file, when one is there. Works on file systems that refuse an atomic no-replace
  // rename (NFS, eCryptfs and others) by linking, or by an exclusive create and a copy.
  Result<bool> commit_without_replacing();

  // Leaves the temporary file where it is when this object goes (a later run may resume it).
  void keep() { owned_ = false; }

 private:
  ScopedTempFile(std::filesystem::path temp_path, std::filesystem::path final_path, std::optional<unsigned> kept_mode,
                 std::optional<std::string> unusable);
  static ScopedTempFile replacing(const std::filesystem::path& final_path, std::optional<std::string> unusable);

  std::filesystem::path temp_path_;
  std::filesystem::path final_path_;
  std::optional<unsigned> kept_mode_;    // permission bits of the file being replaced
  std::optional<std::string> unusable_;  // why the final name cannot be written: a circle of links
  bool owned_ = true;
};

// True for a name that ScopedTempFile makes, or made in earlier versions (not for fixed
// names such as ".partial").
bool is_temp_sibling_name(std::string_view file_name);

// Removes the files of `folder` (not of its subfolders) whose names ScopedTempFile::beside makes:
// the leftovers of a run that ended before it could clean up. Errors are ignored.
void sweep_temp_siblings(const std::filesystem::path& folder);

}  // namespace common
