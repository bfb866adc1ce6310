#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "common/os_error.h"

namespace common {

namespace {

std::string unique_token() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000000ULL);
}

Status write_all(int fd, std::string_view bytes) {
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

// Writes and closes `fd`; the first error wins.
Status write_and_close(int fd, std::string_view bytes) {
  Status written = write_all(fd, bytes);
  const int close_result = ::close(fd);
  if (!written) return written;
  if (close_result != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

fs::path unique_temp_sibling(const fs::path& final_path) {
  fs::path name = final_path.stem();
  name += "." + unique_token() + ".tmp";
  name += final_path.extension();
  return final_path.parent_path() / name;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  const fs::path temp = unique_temp_sibling(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  if (Status written = write_and_close(fd, bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(error));
  }
  return {};
}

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
  if (Status written = write_and_close(fd, bytes); !written) {
    ::unlink(path.c_str());
    return written;
  }
  return {};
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

Status create_dirs(const fs::path& path) {
  // mkdir each missing component in turn, so that a file in the way reports "File exists" as
  // mkdir itself does.
  fs::path partial;
  for (const auto& component : path) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat info{};
    if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return fail(os_error_text(error));
  }
  return {};
}

bool has_nonempty_file(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

Result<fs::path> first_free_name(const fs::path& folder, std::string_view stem, std::string_view ext,
                                 const std::function<Result<bool>(const fs::path&)>& try_name,
                                 std::string_view exhausted_text) {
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

}  // namespace common
