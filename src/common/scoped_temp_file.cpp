#include "common/scoped_temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <regex>

#include "common/files.h"
#include "common/os_error.h"

namespace common {

namespace fs = std::filesystem;

namespace {

std::string unique_token() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random() % 1000000000ULL);
}

Status sync_file(const fs::path& path) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0 || ::fsync(file.fd) != 0) return fail(os_error_text(errno));
  return {};
}

// Makes a rename or link in `folder` survive a crash; file systems that cannot sync a folder are fine.
void sync_folder(const fs::path& folder) {
  const Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) (void)::fsync(dir.fd);
}

}  // namespace

ScopedTempFile ScopedTempFile::beside(fs::path final_path) {
  fs::path name = final_path.stem();
  name += "." + unique_token() + ".tmp";
  name += final_path.extension();
  fs::path temp = final_path.parent_path() / name;
  return ScopedTempFile(std::move(temp), std::move(final_path));
}

ScopedTempFile::ScopedTempFile(fs::path temp_path, fs::path final_path)
    : temp_path_(std::move(temp_path)), final_path_(std::move(final_path)) {}

ScopedTempFile::ScopedTempFile(ScopedTempFile&& other) noexcept
    : temp_path_(std::move(other.temp_path_)), final_path_(std::move(other.final_path_)), owned_(other.owned_) {
  other.owned_ = false;
}

ScopedTempFile::~ScopedTempFile() {
  if (owned_) ::unlink(temp_path_.c_str());
}

Status ScopedTempFile::commit() {
  MU_CHECK(sync_file(temp_path_));
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) return fail(os_error_text(errno));
  owned_ = false;
  sync_folder(final_path_.parent_path());
  return {};
}

Result<bool> ScopedTempFile::commit_without_replacing() {
  MU_CHECK(sync_file(temp_path_));
  MU_TRY(const bool placed, rename_without_replacing(temp_path_, final_path_));
  if (placed) {
    owned_ = false;
    sync_folder(final_path_.parent_path());
  }
  return placed;
}

bool is_temp_sibling_name(std::string_view file_name) {
  static const std::regex pattern(R"(.*\.[0-9]+-[0-9]+-[0-9]+\.tmp(\.[^.]*)?)");
  return std::regex_match(file_name.begin(), file_name.end(), pattern);
}

namespace {

// The process that made a temporary name (its id is the first number of the unique part) still
// runs: this one, or a second instance started without the single-instance check. Its files stay.
bool writer_alive(std::string_view file_name) {
  const std::size_t tmp = file_name.rfind(".tmp");
  const std::size_t dot = file_name.rfind('.', tmp - 1);
  const std::string unique(file_name.substr(dot + 1, tmp - dot - 1));
  const long pid = std::strtol(unique.c_str(), nullptr, 10);
  return pid > 0 && (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

void sweep_temp_siblings(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temp_sibling_name(entry->d_name) || writer_alive(entry->d_name)) continue;
    const fs::path path = folder / entry->d_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(listing);
}

}  // namespace common
