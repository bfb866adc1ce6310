#pragma once
// File helpers shared by every module.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace common {

namespace fs = std::filesystem;

// A file descriptor that is closed when it goes (-1: none).
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, so a failed write never
// leaves a half file under the final name. Errors are the system's text.
Status write_file_atomic(const fs::path& path, std::string_view bytes);

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

// Creates `path` exclusively (O_CREAT|O_EXCL) and writes `bytes`. Returns false in `exists` when
// the name was free; the caller tries another name when it was taken.
Status create_new_file(const fs::path& path, std::string_view bytes, bool& existed);

// Renames `from` to `to` unless something is already called `to`: answers false then, changing
// nothing. File systems that refuse an atomic no-replace rename (NFS, eCryptfs and others) get a
// hard link (files) or a claimed empty folder (folders) instead, or an exclusive create and a copy;
// none of them ever replaces what is there.
Result<bool> rename_without_replacing(const fs::path& from, const fs::path& to);

// Turns `path` into "path contains a NUL byte" when it holds one: the system would cut it there.
Status check_no_nul(std::string_view path);

// Reads a whole file.
Result<std::string> read_file(const fs::path& path);

// Reads `count` bytes at `offset` of `fd` into `into`, going on after short reads and interrupts.
// Answers how many it read: fewer than `count` only at the end of the file.
Result<std::size_t> read_fully_at(int fd, std::uint64_t offset, void* into, std::size_t count);

// The folders a create_dirs call made. Unless kept, they are removed again when this goes, the
// deepest first and each only while it is still empty: a step that fails after making them leaves
// no trail of empty folders behind.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(MadeFolders&& other) noexcept : folders_(std::move(other.folders_)) { other.folders_.clear(); }
  MadeFolders& operator=(MadeFolders&&) = delete;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  void add(fs::path folder) { folders_.push_back(std::move(folder)); }
  // Leaves the folders in place when this goes.
  void keep() { folders_.clear(); }

 private:
  std::vector<fs::path> folders_;  // in the order they were made
};

// Creates a folder with all missing parents (0777 before the umask); an existing folder is fine.
// Each folder it makes goes to `made` when given, those made before a failure too.
Status create_dirs(const fs::path& path, MadeFolders* made = nullptr);

// The file that the symbolic links at `path` lead to, through every link; `path` itself when it is
// no link. The file need not exist. Fails on a circle of links.
Result<fs::path> follow_links(fs::path path);

// What tells one file from another, whatever name reaches it: its device and inode numbers.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of the file at `path` after symbolic links; nothing when there is no such file.
std::optional<FileId> file_id(const fs::path& path);

// A regular file of more than zero bytes (following symbolic links).
bool has_nonempty_file(const fs::path& path);

// A regular file (following symbolic links); its size goes to `size` when asked for.
bool is_regular_file(const fs::path& path, std::uint64_t* size = nullptr);

// Refuses, with "Not a file", a path that is there but is not a regular file (after symbolic links):
// a FIFO or a device would hold a reader for ever, a folder is no media. A path that is not there
// passes: its reader says so in its own words.
Status refuse_non_regular_file(const fs::path& path);

// A file opened for reading, with the facts of what the descriptor holds.
struct OpenFile {
  Fd fd;
  struct stat facts;
};

inline constexpr const char* kNotAFileText = "Not a file";

// Opens a file the user named, once, for reading. Refused: a relative path ("path must be an
// absolute path": it would be looked up from whatever folder the program was started in), a NUL
// byte, and with kNotAFileText anything but a regular file (after symbolic links): a FIFO or a
// device would hold a reader for ever, a folder is no media. The open never waits and the type is
// checked on the descriptor, so a path that turns into a FIFO after a look at it is refused as
// well. Read through the descriptor, and hand it to child programs (RunOptions::inherited_file),
// never the path: by then it may name something else. Other errors are the system's text.
Result<OpenFile> open_user_file(const fs::path& path);

// A file that may be handed to the desktop's default application: a file the user named
// (open_user_file) with no execute permission that is not a desktop entry (by name or by its first
// line), since opening either of those runs a program. Answers the file, open.
Result<OpenFile> check_safe_to_open(const fs::path& path);

// Removes a file, or an empty folder, ignoring every error (it may well not be there).
void remove_quietly(const fs::path& path);

// The first of "<stem><suffix><ext>" with suffix "", "-1" ... "-31" that `try_name` accepts.
// `try_name` returns true when it took the name, false when the name was taken, or an error.
// Fails with `exhausted_text` when all 32 names are taken.
Result<fs::path> first_free_name(const fs::path& folder, std::string_view stem, std::string_view ext,
                                 const std::function<Result<bool>(const fs::path&)>& try_name,
                                 std::string_view exhausted_text);

// A new file made for this process alone, open for writing.
struct PrivateFile {
  fs::path path;
  Fd fd;
};

// Creates "<prefix><random><suffix>" in `folder` exclusively with mode 0600: in a shared folder such
// as the temporary one, nobody can guess the name ahead, plant a link under it or read the file. The
// caller owns the file (and removes it). Errors are the system's text.
Result<PrivateFile> create_private_file(const fs::path& folder, std::string_view prefix, std::string_view suffix);

}  // namespace common
