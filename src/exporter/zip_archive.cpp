/*
 * Builds an archive through minizip's function table, which load_minizip must have filled before
 * any call through it. create hands out a Writer that owns the open handle; begin_entry closes the
 * entry before it, write appends to the open one, and finish closes the last entry and then the
 * archive. The state of the current entry is kept in the Writer, so data outside an entry or
 * beyond the size limit is refused before minizip sees it.
 */
#include "exporter/zip_archive.h"

#include <cerrno>
#include <utility>

#include "common/os_error.h"
#include "exporter/libraries.h"

namespace exporter::zip {

using common::fail;
using common::Result;
using common::Status;

namespace {

constexpr int kDeflateLevel = 6;
constexpr uLong kDosDate_1980_01_01 = 0x0021UL << 16;  // day 1, month 1, year 1980 + 0; 00:00:00
constexpr uLong kRegularFile0644 = 0100644UL << 16;    // Unix mode in the high half
constexpr uLong kMadeByUnix = (3UL << 8) | 20;         // Unix, ZIP 2.0
constexpr uLong kUtf8NamesFlag = 1UL << 11;
constexpr std::uint64_t kLargestEntry = 0xFFFFFFFEULL;  // 0xFFFFFFFF already marks a ZIP64 size
constexpr std::size_t kLongestName = 0xFFFF;

// ZIP_ERRNO reads errno here, so a code must be turned into text before another call can overwrite
// errno.
std::string zip_error_text(int code) {
  switch (code) {
    case ZIP_ERRNO: return common::os_error_text(errno);
    case ZIP_PARAMERROR: return "invalid parameter";
    case ZIP_BADZIPFILE: return "bad zip file";
    case ZIP_INTERNALERROR: return "internal zip error";
    default: return "zip error " + std::to_string(code);
  }
}

zipFile as_zip(void* handle) { return static_cast<zipFile>(handle); }

}  // namespace

Result<Writer> Writer::create(const std::filesystem::path& path) {
  MU_CHECK(load_minizip());
  // zipOpen64 reports failure only as a null handle; clearing errno first keeps a stale value from
  // being given as the cause.
  errno = 0;
  zipFile zip = minizip().zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return fail(errno != 0 ? common::os_error_text(errno) : "cannot create the archive");
  return Writer(zip);
}

Writer::~Writer() {
  // Still holds a handle only when finish was not called. The close result is dropped here, so a
  // caller learns of a failed close only through finish.
  if (zip_ != nullptr) minizip().zipClose(as_zip(zip_), nullptr);
}

Writer::Writer(Writer&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)), entry_open_(other.entry_open_), entry_bytes_(other.entry_bytes_) {}

Status Writer::begin_entry(const std::string& name) {
  MU_CHECK(end_entry());
  zip_fileinfo info{};
  info.dosDate = kDosDate_1980_01_01;
  info.external_fa = kRegularFile0644;
  const int opened = minizip().zipOpenNewFileInZip4_64(as_zip(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0,
                                                       nullptr, Z_DEFLATED, kDeflateLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                                       Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, kUtf8NamesFlag, 0);
  if (opened != ZIP_OK) return fail(zip_error_text(opened));
  entry_open_ = true;
  entry_bytes_ = 0;
  return {};
}

Status Writer::write(std::string_view bytes) {
  if (!entry_open_) return fail(zip_error_text(ZIP_PARAMERROR));
  // Subtracting from the limit avoids overflow in a sum. With 4294967290 bytes written, 4 more are
  // accepted and 5 are refused.
  if (bytes.size() > kLargestEntry - entry_bytes_) {
    return fail("entry larger than 4294967294 bytes needs ZIP64, which bundles do not use");
  }
  while (!bytes.empty()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1U << 30));
    const int written = minizip().zipWriteInFileInZip(as_zip(zip_), bytes.data(), chunk);
    if (written != ZIP_OK) return fail(zip_error_text(written));
    bytes.remove_prefix(chunk);
    entry_bytes_ += chunk;
  }
  return {};
}

Status Writer::end_entry() {
  if (!entry_open_) return {};
  entry_open_ = false;
  const int closed = minizip().zipCloseFileInZip(as_zip(zip_));
  if (closed != ZIP_OK) return fail(zip_error_text(closed));
  return {};
}

Status Writer::finish() {
  MU_CHECK(end_entry());
  // The handle is given up before the result is known: zipClose frees it even on failure, and the
  // destructor must not close it again.
  const int closed = minizip().zipClose(as_zip(std::exchange(zip_, nullptr)), nullptr);
  if (closed != ZIP_OK) return fail(zip_error_text(closed));
  return {};
}

}  // namespace exporter::zip
