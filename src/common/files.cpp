/*
 * Wraps the system's file calls so that failures come back as results with the system's text, and
 * builds on them the operations that must not overwrite or half-write anything. New names are
 * claimed by calls that fail when the name exists, never by looking first. Moving without
 * replacing tries the atomic rename, then falls back by kind: an empty folder claimed first, or a
 * hard link and after that a copy. Opening a file the user named ends in checks on the open
 * descriptor, which the caller then goes on using.
 */
#include "common/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/os_error.h"
#include "common/scoped_temp_file.h"

namespace common {

namespace {

// Writes and closes `fd`; the first error wins.
Status write_and_close(int fd, std::string_view bytes) {
  // The descriptor is closed whether or not the write worked, so the caller must not close it
  // again.
  Status written = write_all(fd, bytes);
  const int close_result = ::close(fd);
  if (!written) return written;
  if (close_result != 0) return fail(os_error_text(errno));
  return {};
}

// Errors that mean the operation is not available here, not that the name is taken or the disk is
// failing. Only these let a move go on to its next method.
bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM ||
         error == EXDEV;
}

// Creates `to` exclusively and copies `from` into it; false when `to` already exists.
Result<bool> copy_exclusive(const fs::path& from, const fs::path& to) {
  const Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.fd < 0) return fail(os_error_text(errno));
  const Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (target.fd < 0) {
    if (errno == EEXIST) return false;
    return fail(os_error_text(errno));
  }
  char buffer[1 << 16];
  Status copied;
  for (;;) {
    const ssize_t got = ::read(source.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      copied = fail(os_error_text(errno));
      break;
    }
    if (got == 0) break;
    if (Status written = write_all(target.fd, std::string_view(buffer, static_cast<std::size_t>(got))); !written) {
      copied = written;
      break;
    }
  }
  // The caller removes the source after a true answer, so the copy has to reach the disk first.
  if (copied && ::fsync(target.fd) != 0) copied = fail(os_error_text(errno));
  // The target was created exclusively above, so what is removed here is this function's own
  // partial copy.
  if (!copied) {
    ::unlink(to.c_str());
    return fail(copied.error());
  }
  return true;
}

// A folder moves by taking the name first with mkdir, which never replaces: rename then only
// replaces that empty folder of ours (and fails if anything was put into it meanwhile).
Result<bool> move_folder_without_replacing(const fs::path& from, const fs::path& to) {
  if (::mkdir(to.c_str(), 0700) != 0) {
    if (errno == EEXIST) return false;
    return fail(os_error_text(errno));
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Kept aside because rmdir may overwrite errno.
    const int error = errno;
    ::rmdir(to.c_str());
    // Something was put into the claimed folder meanwhile. The rmdir above fails on it too, so
    // that content stays, and the name counts as taken.
    if (error == ENOTEMPTY || error == EEXIST) return false;
    return fail(os_error_text(error));
  }
  return true;
}

// A file moves by a hard link, which never replaces either, or by an exclusive create and a copy
// where the file system has no hard links.
Result<bool> move_file_without_replacing(const fs::path& from, const fs::path& to) {
  bool placed = false;
  // The link gives the file a second name without touching its content, and fails with EEXIST if
  // `to` is there.
  if (::link(from.c_str(), to.c_str()) == 0) {
    placed = true;
  } else if (errno == EEXIST) {
    return false;
  } else if (!unsupported(errno)) {
    return fail(os_error_text(errno));
  } else {
    MU_TRY(placed, copy_exclusive(from, to));
  }
  // The old name goes last: an interruption before this can leave the file under both names but
  // not under none.
  if (placed) ::unlink(from.c_str());
  return placed;
}

}  // namespace

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

Status write_all(int fd, std::string_view bytes) {
  // The view shrinks by what each call accepted: if 4 of 10 bytes are written, the next call
  // starts at the fifth with 6 left.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  ScopedTempFile temp = ScopedTempFile::beside(path);
  MU_TRY(Fd file, temp.create());
  // The descriptor is taken out of `file` because write_and_close closes it; a second close by the
  // destructor could hit an unrelated file that got the same number. Closing before the commit
  // also lets an error from close stop the rename.
  MU_CHECK(write_and_close(std::exchange(file.fd, -1), bytes));
  return temp.commit();
}

// A taken name is reported as success with `existed` set, so callers must look at both before
// believing that the bytes were written.
Status create_new_file(const fs::path& path, std::string_view bytes, bool& existed) {
  existed = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      existed = true;
      return {};
    }
    return fail(os_error_text(errno));
  }
  // Past the exclusive open the file is ours, so a partial one can be removed and the name is free
  // again.
  if (Status written = write_and_close(fd, bytes); !written) {
    ::unlink(path.c_str());
    return written;
  }
  return {};
}

Result<bool> rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (!unsupported(errno)) return fail(os_error_text(errno));
  struct stat info {};
  // lstat looks at the link itself, so a symbolic link to a folder takes the file route and is
  // moved as a link.
  if (::lstat(from.c_str(), &info) != 0) return fail(os_error_text(errno));
  return S_ISDIR(info.st_mode) ? move_folder_without_replacing(from, to) : move_file_without_replacing(from, to);
}

// pread leaves the descriptor's own position alone, so these reads do not disturb others that use
// it.
Result<std::size_t> read_fully_at(int fd, std::uint64_t offset, void* into, std::size_t count) {
  auto* bytes = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error_text(errno));
    // The end of the file is no error here; the short count tells the caller.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Result<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

MadeFolders::~MadeFolders() {
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) ::rmdir(folder->c_str());
}

Status create_dirs(const fs::path& path, MadeFolders* made) {
  // mkdir each missing component in turn, so that a file in the way reports "File exists" as
  // mkdir itself does.
  fs::path partial;
  // For "/data/a/b" this tries "/", "/data", "/data/a" and "/data/a/b". Those that exist answer
  // EEXIST and are passed over without being added to `made`, so the clean-up cannot touch folders
  // that were there before.
  for (const auto& component : path) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0777) == 0) {
      if (made != nullptr) made->add(partial);
      continue;
    }
    const int error = errno;
    struct stat info {};
    // stat follows links, so a link to a folder is accepted as a component, while a file or a
    // dangling link ends the call with the error of mkdir.
    if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return fail(os_error_text(error));
  }
  return {};
}

Result<fs::path> follow_links(fs::path path) {
  constexpr int kMaxLinkHops = 40;  // the kernel's own limit
  // The last round only has room to find that the path is no longer a link: a chain of 40 links
  // resolves, one of 41 fails with ELOOP.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    // A path that cannot be looked at is returned as it is, which is how a link to a file not yet
    // made still gives its target.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return fail(os_error_text(error));
    // Not normalised: ".." after a linked folder is the kernel's to resolve.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return fail(os_error_text(ELOOP));
}

std::optional<FileId> file_id(const fs::path& path) {
  struct stat info {};
  // An empty path stands for the current folder; stat itself would refuse it.
  if (::stat(path.empty() ? "." : path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool has_nonempty_file(const fs::path& path) {
  std::uint64_t size = 0;
  return is_regular_file(path, &size) && size > 0;
}

Status check_no_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path contains a NUL byte");
  return {};
}

Status refuse_non_regular_file(const fs::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) return fail(kNotAFileText);
  return {};
}

Result<OpenFile> open_user_file(const fs::path& path) {
  MU_CHECK(check_no_nul(path.native()));
  if (!path.is_absolute()) return fail("path must be an absolute path");
  // A look first, so that what is plainly no file (a device, whose mere opening may do something)
  // is refused without being opened.
  MU_CHECK(refuse_non_regular_file(path));
  // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO since the
  // look above, and O_NOCTTY keeps a terminal from becoming the controlling one. The type is then
  // checked again on the descriptor, which can no longer change to another file.
  OpenFile file{Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), {}};
  if (file.fd.fd < 0) return fail(os_error_text(errno));
  if (::fstat(file.fd.fd, &file.facts) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(file.facts.st_mode)) return fail(kNotAFileText);
  ::fcntl(file.fd.fd, F_SETFL, ::fcntl(file.fd.fd, F_GETFL) & ~O_NONBLOCK);  // a plain descriptor from here on
  return file;
}

Result<OpenFile> check_safe_to_open(const fs::path& path) {
  MU_TRY(OpenFile file, open_user_file(path));
  // One execute bit for anyone is enough: mode 0744 is refused, 0644 passes.
  if ((file.facts.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return fail("refusing to open an executable file");
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view entry_header = "[Desktop Entry]";
  std::string head(entry_header.size(), '\0');
  // Reading at offset 0 with pread leaves the position at the start for whoever gets the
  // descriptor.
  const ssize_t got = ::pread(file.fd.fd, head.data(), head.size(), 0);
  // Only the bytes really read are compared, so a file shorter than the 15 characters of the
  // header cannot match it.
  if (extension == ".desktop" || (got > 0 && std::string_view(head).substr(0, got) == entry_header)) {
    return fail("refusing to open a desktop entry");
  }
  return file;
}

bool is_regular_file(const fs::path& path, std::uint64_t* size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Written only on success; after a false answer the caller's value is unchanged.
  if (size != nullptr) *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

Result<fs::path> first_free_name(const fs::path& folder, std::string_view stem, std::string_view ext,
                                 const std::function<Result<bool>(const fs::path&)>& try_name,
                                 std::string_view exhausted_text) {
  // With stem "note" and ext ".wav" the names are "note.wav", "note-1.wav" and so on up to
  // "note-31.wav". `try_name` has to claim the name in the same step as it tests it, or another
  // process could take it in between. An error from it ends the search at once, since only a taken
  // name is worth another try.
  for (int attempt = 0; attempt <= 31; ++attempt) {
    std::string name(stem);
    if (attempt > 0) name += "-" + std::to_string(attempt);
    name += ext;
    const fs::path candidate = folder / name;
    MU_TRY(const bool taken_by_us, try_name(candidate));
    if (taken_by_us) return candidate;
  }
  return fail(std::string(exhausted_text));
}

Result<PrivateFile> create_private_file(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
  // A string of our own, because mkostemps writes the chosen characters into it; afterwards it
  // holds the real path that is returned. The length of the suffix tells the call where the X's
  // end.
  std::string name_template = (folder / prefix).string();
  name_template += "XXXXXX";
  name_template += suffix;
  // mkostemps fills in the X's with random characters, opens with O_EXCL and mode 0600, and tries
  // again when a name is taken.
  const int fd = ::mkostemps(name_template.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return PrivateFile{fs::path(name_template), Fd(fd)};
}

}  // namespace common
