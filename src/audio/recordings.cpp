/*
 * Stores a recording under the data root, and reports a file's name, size and modification time as
 * JSON. save_recording claims a fresh name, writes through the descriptor that claimed it and
 * closes it. Non-empty MP4 input passes through without_headers_lacking_data before the write and
 * remux_recorded_mp4 after the close. A failed remux is only logged, so the caller still gets the
 * path of the recording. get_file_meta is independent of all this.
 */
#include "audio/recordings.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "audio/decode.h"
#include "audio/media_tools.h"
#include "audio/recorded_mp4.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/log.h"
#include "common/os_error.h"
#include "common/scoped_temp_file.h"
#include "lib/data_root.h"

namespace audio {

namespace fs = std::filesystem;
using common::check_no_nul;
using common::fail;
using common::Json;
using common::Result;
using common::Status;

namespace {

// Keeps what follows the last slash, so "audio/mp4" gives "mp4" and the ending cannot lead into
// another folder.
std::string ending_of(const std::string& ext) {
  const std::size_t slash = ext.rfind('/');
  return slash == std::string::npos ? ext : ext.substr(slash + 1);
}

Status write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(common::os_error_text(errno));
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

// The final component of `path`, or the whole path when it has none ("/", "..").
std::string display_name(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // With the trailing slashes gone, "/a/b/" gives "b"; "/" gives an empty name and falls back to
  // the whole path.
  const std::size_t slash = trimmed.rfind('/');
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == ".." || name == "/") return path;
  return name;
}

bool is_mp4_ending(std::string ending) {
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == "m4a" || ending == "mp4";
}

// WebKit's recorder writes fragmented MP4, whose length its own player misreads: the file is
// rewritten as a plain MP4 by a stream copy. When that fails the recording stays as recorded.
void remux_recorded_mp4(const fs::path& file) {
  auto remuxed = common::ScopedTempFile::beside(file);
  const auto recorded = open_media(file.string());
  Status outcome =
      recorded ? run_ffmpeg_to_file(*recorded, {"-map", "0", "-c", "copy", "-movflags", "+faststart"}, remuxed.path())
               : fail(recorded.error());
  // The copy takes the recording's place only after ffmpeg has succeeded.
  if (outcome) outcome = remuxed.commit();
  if (!outcome) common::log("recordings", "kept " + file.filename().string() + " as recorded: " + outcome.error());
}

}  // namespace

Result<std::string> save_recording(const std::vector<std::uint8_t>& bytes, const std::string& ext) {
  // The system would cut the name at a NUL and create a file other than the one answered.
  MU_CHECK(check_no_nul(ext));
  MU_TRY(const fs::path root, lib::app_data_dir());
  const fs::path folder = root / "recordings";
  MU_CHECK(common::create_dirs(folder));
  const std::string stem = "voice-note-" + std::to_string(common::now_unix_ms());
  int fd = -1;
  auto take_name = [&fd](const fs::path& candidate) -> Result<bool> {
    // O_EXCL makes creation itself the test for a free name, so two recordings in the same
    // millisecond cannot share a file. The descriptor leaves through `fd`, and false reports the
    // name as taken.
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return true;
    if (errno == EEXIST) return false;
    return fail("create recording: " + common::os_error_text(errno));
  };
  MU_TRY(const fs::path file, common::first_free_name(folder, stem, "." + ending_of(ext), take_name,
                                                      "failed to allocate unique recording filename"));
  const bool mp4 = is_mp4_ending(ending_of(ext)) && !bytes.empty();
  // Input of other kinds is written straight from `bytes`, so nothing is copied for it.
  const std::vector<std::uint8_t> repaired = mp4 ? without_headers_lacking_data(bytes) : std::vector<std::uint8_t>{};
  Status written = write_all(fd, mp4 ? repaired : bytes);
  // Closed before either result is looked at, so a failed write does not leak the descriptor. The
  // write's error text was made earlier, so a change of errno here cannot alter it.
  const int closed = ::close(fd);
  if (!written) return fail("write recording: " + written.error());
  if (closed != 0) return fail("write recording: " + common::os_error_text(errno));
  // This has to follow the close, since the remux opens the finished file by its path and then
  // replaces it.
  if (mp4) remux_recorded_mp4(file);
  return common::to_valid_utf8(file.string());
}

Result<Json> get_file_meta(const std::string& path) {
  MU_TRY(const common::OpenFile file, common::open_user_file(path));
  const struct stat& metadata = file.facts;
  Json meta = Json::object();
  meta["path"] = path;
  meta["name"] = common::to_valid_utf8(display_name(path));
  meta["size_bytes"] = static_cast<std::uint64_t>(metadata.st_size);
  // A time before 1970 becomes null, because the cast would turn -1 into 18446744073709551615.
  if (metadata.st_mtim.tv_sec >= 0) {
    meta["modified_unix_sec"] = static_cast<std::uint64_t>(metadata.st_mtim.tv_sec);
  } else {
    meta["modified_unix_sec"] = nullptr;
  }
  return meta;
}

}  // namespace audio
