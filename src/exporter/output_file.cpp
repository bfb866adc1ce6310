/*
 * Carries a document from creation through writes to the final rename. The object owns the
 * descriptor, the temporary file and the record of new folders; until commit() succeeds, any early
 * return leaves the clean-up to their destructors.
 */
#include "exporter/output_file.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>

#include "common/files.h"
#include "common/os_error.h"

namespace exporter {

using common::fail;
using common::Result;
using common::Status;

namespace {

std::string system_text(std::string_view prefix, int error) {
  return std::string(prefix) + common::os_error_text(error);
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::filesystem::path& dest) {
  if (dest.empty()) return fail(system_text("create: ", ENOENT));
  // A bare name such as "notes.txt" has an empty parent, and no folder is made for it.
  const std::filesystem::path parent = dest.parent_path();
  common::MadeFolders made;
  if (!parent.empty()) {
    if (auto created = common::create_dirs(parent, &made); !created) return fail("mkdir: " + created.error());
  }
  struct stat info {};
  // stat() follows symbolic links, so a link to a folder is refused too.
  if (::stat(dest.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return fail(system_text("create: ", EISDIR));
  common::ScopedTempFile temp = common::ScopedTempFile::through_links(dest);
  auto file = temp.create();
  if (!file) return fail("create: " + file.error());
  // Taking the descriptor out leaves -1 behind, so that only the new object closes it.
  return OutputFile(std::move(made), std::move(temp), std::exchange(file->fd, -1));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(system_text("write: ", EBADF));
  if (auto written = common::write_all(fd_, bytes); !written) return fail("write: " + written.error());
  return {};
}

Status OutputFile::close() {
  if (fd_ < 0) return {};
  // The member is cleared before the result is known: a descriptor is never closed twice, and a
  // second close() succeeds without doing anything.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(system_text("write: ", errno));
  return {};
}

Status OutputFile::commit() {
  MU_CHECK(close());  // the rename below flushes the file to the disk first
  if (auto renamed = temp_.commit(); !renamed) return fail("rename: " + renamed.error());
  // Kept only after the rename; on the error returns above, the new folders are still removed.
  made_.keep();
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  MU_TRY(OutputFile output, OutputFile::create(path));
  MU_CHECK(output.write(bytes));
  return output.commit();
}

}  // namespace exporter
