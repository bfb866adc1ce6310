#include "exporter/zip_archive.h"

#include <cerrno>
#include <utility>
#include <vector>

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

std::string zip_error_text(int code) {
  switch (code) {
    case ZIP_ERRNO: return common::os_error_text(errno);
    case ZIP_PARAMERROR: return "invalid parameter";
    case ZIP_BADZIPFILE: return "bad zip file";
    case ZIP_INTERNALERROR: return "internal zip error";
    default: return "zip error " + std::to_string(code);
  }
}

std::string unzip_error_text(int code) {
  switch (code) {
    case UNZ_ERRNO: return errno != 0 ? common::os_error_text(errno) : "read error";
    case UNZ_END_OF_LIST_OF_FILE: return "file not found in archive";
    case UNZ_PARAMERROR: return "invalid parameter";
    case UNZ_BADZIPFILE: return "invalid zip data";
    case UNZ_INTERNALERROR: return "internal zip error";
    case UNZ_CRCERROR: return "CRC-32 mismatch";
    case Z_DATA_ERROR: return "corrupt deflate stream";
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "truncated deflate stream";
    default: return "zip error " + std::to_string(code);
  }
}

zipFile as_zip(void* handle) { return static_cast<zipFile>(handle); }
unzFile as_unzip(void* handle) { return static_cast<unzFile>(handle); }

}  // namespace

Result<Writer> Writer::create(const std::filesystem::path& path) {
  MU_CHECK(load_minizip());
  errno = 0;
  zipFile zip = minizip().zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return fail(errno != 0 ? common::os_error_text(errno) : "cannot create the archive");
  return Writer(zip);
}

Writer::~Writer() {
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
  const int closed = minizip().zipClose(as_zip(std::exchange(zip_, nullptr)), nullptr);
  if (closed != ZIP_OK) return fail(zip_error_text(closed));
  return {};
}

Result<Reader> Reader::open(const std::filesystem::path& path) {
  MU_CHECK(load_minizip());
  unzFile unzip = minizip().unzOpen64(path.c_str());
  if (unzip == nullptr) return fail("not a ZIP archive, or its central directory is damaged");
  return Reader(unzip);
}

Reader::~Reader() {
  if (unzip_ == nullptr) return;
  if (entry_open_) minizip().unzCloseCurrentFile(as_unzip(unzip_));
  minizip().unzClose(as_unzip(unzip_));
}

Reader::Reader(Reader&& other) noexcept
    : unzip_(std::exchange(other.unzip_, nullptr)), entry_open_(other.entry_open_) {}

Status Reader::select(std::string_view name, EntryInfo& info) {
  std::vector<char> entry_name(kLongestName + 1);
  for (int at = minizip().unzGoToFirstFile(as_unzip(unzip_)); at == UNZ_OK;
       at = minizip().unzGoToNextFile(as_unzip(unzip_))) {
    unz_file_info64 file_info{};
    const int got = minizip().unzGetCurrentFileInfo64(as_unzip(unzip_), &file_info, entry_name.data(),
                                                      static_cast<uLong>(entry_name.size()), nullptr, 0, nullptr, 0);
    if (got != UNZ_OK) return fail(unzip_error_text(got));
    if (file_info.size_filename != name.size() || std::string_view(entry_name.data(), name.size()) != name) continue;
    if ((file_info.flag & 1U) != 0) return fail("entry is encrypted");
    if (file_info.compression_method != 0 && file_info.compression_method != Z_DEFLATED) {
      return fail("unsupported compression method " + std::to_string(file_info.compression_method));
    }
    info.uncompressed_size = file_info.uncompressed_size;
    return {};
  }
  return fail(unzip_error_text(UNZ_END_OF_LIST_OF_FILE));
}

Result<EntryInfo> Reader::open_entry(std::string_view name) {
  if (entry_open_) MU_CHECK(close_entry());
  EntryInfo info;
  MU_CHECK(select(name, info));
  const int opened = minizip().unzOpenCurrentFile(as_unzip(unzip_));
  if (opened != UNZ_OK) return fail(unzip_error_text(opened));
  entry_open_ = true;
  return info;
}

Result<std::size_t> Reader::read(char* buffer, std::size_t capacity) {
  if (!entry_open_) return fail(unzip_error_text(UNZ_PARAMERROR));
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(capacity, 1U << 30));
  errno = 0;
  const int got = minizip().unzReadCurrentFile(as_unzip(unzip_), buffer, wanted);
  if (got < 0) return fail(unzip_error_text(got));
  return static_cast<std::size_t>(got);
}

Status Reader::close_entry() {
  if (!entry_open_) return {};
  entry_open_ = false;
  const int closed = minizip().unzCloseCurrentFile(as_unzip(unzip_));
  if (closed != UNZ_OK) return fail(unzip_error_text(closed));
  return {};
}

}  // namespace exporter::zip
