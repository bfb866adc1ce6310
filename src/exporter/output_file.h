#pragma once
// How every export reaches the disk: the document goes to a temporary file beside the destination,
// which replaces the destination only once it is complete, so a failed export never destroys the
// file the user already had. That file keeps its permission bits, and a symbolic link under the
// destination's name stays: the file it names is the one replaced. A failed export also removes
// the folders it made for the destination.
#include <filesystem>
#include <string_view>
#include <utility>

#include "common/files.h"
#include "common/result.h"
#include "common/scoped_temp_file.h"

namespace exporter {

class OutputFile {
 public:
  // Creates the missing parent folders ("mkdir: {}") and the temporary file ("create: {}"). A
  // destination that is a folder is refused as creating it would be.
  static common::Result<OutputFile> create(const std::filesystem::path& dest);

  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept
      : made_(std::move(other.made_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {}
  OutputFile& operator=(OutputFile&&) = delete;

  // The temporary file, for writers that open it by name.
  const std::filesystem::path& temp_path() const { return temp_.path(); }

  // Appends to the temporary file; "write: {}" on failure.
  common::Status write(std::string_view bytes);

  // Closes this object's descriptor, for a writer that reopens the file by name.
  common::Status close();

  // Closes ("write: {}"), then flushes the file to the disk and renames it over the destination
  // ("rename: {}").
  common::Status commit();

 private:
  OutputFile(common::MadeFolders made, common::ScopedTempFile temp, int fd)
      : made_(std::move(made)), temp_(std::move(temp)), fd_(fd) {}

  common::MadeFolders made_;     // removed unless committed, after the temporary file
  common::ScopedTempFile temp_;  // removed unless committed
  int fd_ = -1;
};

// Writes a whole document to `path` through an OutputFile.
common::Status write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace exporter
