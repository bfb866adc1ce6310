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
#include <utility>

#include "common/files.h"
#include "common/os_error.h"

namespace common {

namespace fs = std::filesystem;

namespace {

// Beside a final name of up to 255 bytes the temporary name must fit too, so it never repeats the
// stem, and keeps the extension only when that is short.
constexpr std::size_t kMaxKeptExtension = 32;

// "<pid>-<n>-<random>": the process id lets the start-up sweep tell a live writer's file from a
// leftover; the random part keeps the name from being guessed ahead.
std::string unique_token() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string token = std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
  for (int i = 0; i < 6; ++i) token += kDigits[random() % kDigits.size()];
  return token;
}

// Those of a regular file under `path` itself, not behind a link.
std::optional<unsigned> permission_bits(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 0777);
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

ScopedTempFile ScopedTempFile::beside(const fs::path& final_path) { return replacing(final_path, std::nullopt); }

ScopedTempFile ScopedTempFile::through_links(const fs::path& final_path) {
  auto target = common::follow_links(final_path);
  if (!target) return replacing(final_path, std::move(target).error());
  return replacing(*target, std::nullopt);
}

ScopedTempFile ScopedTempFile::replacing(const fs::path& final_path, std::optional<std::string> unusable) {
  fs::path name = ".mu-" + unique_token() + ".tmp";
  if (final_path.extension().native().size() <= kMaxKeptExtension) name += final_path.extension();
  fs::path temp = final_path.parent_path() / name;
  return ScopedTempFile(std::move(temp), final_path, permission_bits(final_path), std::move(unusable));
}

ScopedTempFile::ScopedTempFile(fs::path temp_path, fs::path final_path)
    : temp_path_(std::move(temp_path)), final_path_(std::move(final_path)) {}

ScopedTempFile::ScopedTempFile(fs::path temp_path, fs::path final_path, std::optional<unsigned> kept_mode,
                               std::optional<std::string> unusable)
    : temp_path_(std::move(temp_path)),
      final_path_(std::move(final_path)),
      kept_mode_(kept_mode),
      unusable_(std::move(unusable)) {}

ScopedTempFile::ScopedTempFile(ScopedTempFile&& other) noexcept
    : temp_path_(std::move(other.temp_path_)),
      final_path_(std::move(other.final_path_)),
      kept_mode_(other.kept_mode_),
      unusable_(std::move(other.unusable_)),
      owned_(std::exchange(other.owned_, false)) {}

ScopedTempFile::~ScopedTempFile() {
  if (owned_) ::unlink(temp_path_.c_str());
}

Result<Fd> ScopedTempFile::create() const {
  if (unusable_) return fail(*unusable_);
  // The owner may read and write the file while it is being made whatever the bits it will get: a
  // writer that opens it again by name and the sync in commit() need that. The umask may narrow the
  // bits further; commit() sets them exactly.
  const unsigned mode = kept_mode_ ? (*kept_mode_ | S_IRUSR | S_IWUSR) : 0666;
  Fd file(::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.fd < 0) return fail(os_error_text(errno));
  return file;
}

Status ScopedTempFile::commit() {
  if (unusable_) return fail(*unusable_);
  MU_CHECK(sync_file(temp_path_));
  // A file system without Unix permissions (FAT) refuses the change; the file is written all the same.
  if (kept_mode_) (void)::chmod(temp_path_.c_str(), *kept_mode_);
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) return fail(os_error_text(errno));
  owned_ = false;
  sync_folder(final_path_.parent_path());
  return {};
}

Result<bool> ScopedTempFile::commit_without_replacing() {
  if (unusable_) return fail(*unusable_);
  MU_CHECK(sync_file(temp_path_));
  MU_TRY(const bool placed, rename_without_replacing(temp_path_, final_path_));
  if (placed) {
    owned_ = false;
    sync_folder(final_path_.parent_path());
  }
  return placed;
}

namespace {

// The id of the process that made a temporary name (the first number of its unique part), or
// nothing for any other name. Earlier versions put the final name's stem first:
// "<stem>.<pid>-<n>-<n>.tmp<ext>".
std::optional<long> temp_writer_id(std::string_view file_name) {
  static const std::regex current(R"(\.mu-([0-9]+)-[0-9]+-[0-9a-z]+\.tmp(\.[^.]*)?)");
  static const std::regex earlier(R"(.*\.([0-9]+)-[0-9]+-[0-9]+\.tmp(\.[^.]*)?)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(file_name.begin(), file_name.end(), match, current) &&
      !std::regex_match(file_name.begin(), file_name.end(), match, earlier)) {
    return std::nullopt;
  }
  return std::strtol(match[1].str().c_str(), nullptr, 10);
}

// The writer still runs: this process, or a second instance started without the single-instance
// check. Its files stay.
bool writer_alive(long pid) {
  return pid > 0 && (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

bool is_temp_sibling_name(std::string_view file_name) { return temp_writer_id(file_name).has_value(); }

void sweep_temp_siblings(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const auto writer = temp_writer_id(entry->d_name);
    if (!writer || writer_alive(*writer)) continue;
    const fs::path path = folder / entry->d_name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(listing);
}

}  // namespace common
