#pragma once
// A file written under a temporary name beside its final one and moved into place only when it is
// complete, so the final name never holds half a file. The temporary file is removed when the object
// goes, whatever happened, unless it was committed or deliberately kept.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace common {

class ScopedTempFile {
 public:
  // A fresh name in the folder of `final_path`: "<stem>.<unique>.tmp<extension>", so a tool that
  // picks its output format by extension still sees the final one.
  static ScopedTempFile beside(std::filesystem::path final_path);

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

  // Flushes the written bytes to the disk and renames the file over the final name.
  Status commit();

  // Like commit, but never replaces a file already under the final name: answers false, and drops
  // the temporary file, when one is there. Works on file systems that refuse an atomic no-replace
  // rename (NFS, eCryptfs and others) by linking, or by an exclusive create and a copy.
  Result<bool> commit_without_replacing();

  // Leaves the temporary file where it is when this object goes (a later run may resume it).
  void keep() { owned_ = false; }

 private:
  std::filesystem::path temp_path_;
  std::filesystem::path final_path_;
  bool owned_ = true;
};

// True for a name that ScopedTempFile::beside makes (not for fixed names such as ".partial").
bool is_temp_sibling_name(std::string_view file_name);

// Removes the files of `folder` (not of its subfolders) whose names ScopedTempFile::beside makes:
// the leftovers of a run that ended before it could clean up. Errors are ignored.
void sweep_temp_siblings(const std::filesystem::path& folder);

}  // namespace common
