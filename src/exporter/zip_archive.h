#pragma once
// ZIP archives entry by entry, as the bundles use them: a writer with the fixed entry settings of
// the format (Deflate level 6, 1980-01-01 00:00:00, mode 0644, UTF-8 names, no ZIP64) and a reader
// that streams one entry at a time. Errors are the cause's text, without a prefix.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace exporter::zip {

class Writer {
 public:
  // Creates (or truncates) the archive at `path`.
  static common::Result<Writer> create(const std::filesystem::path& path);

  ~Writer();
  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&&) = delete;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  common::Status begin_entry(const std::string& name);
  // Refuses data that would take the entry to 4,294,967,295 bytes or more, which needs ZIP64.
  common::Status write(std::string_view bytes);
  // Ends the current entry and writes the central directory and the end record.
  common::Status finish();

 private:
  explicit Writer(void* zip) : zip_(zip) {}
  common::Status end_entry();

  void* zip_ = nullptr;
  bool entry_open_ = false;
  std::uint64_t entry_bytes_ = 0;
};

struct EntryInfo {
  std::uint64_t uncompressed_size = 0;  // as the archive declares it; never trusted for allocation
};

class Reader {
 public:
  // Reads the central directory; fails for a file that is not a ZIP archive.
  static common::Result<Reader> open(const std::filesystem::path& path);

  ~Reader();
  Reader(Reader&& other) noexcept;
  Reader& operator=(Reader&&) = delete;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Selects the entry named exactly `name` (bytes compared, NUL included) and opens it for reading.
  // Fails when there is none, when it is encrypted or when its method is neither stored nor Deflate.
  common::Result<EntryInfo> open_entry(std::string_view name);

  // Reads up to `capacity` bytes of the open entry; 0 at its end.
  common::Result<std::size_t> read(char* buffer, std::size_t capacity);

  // Closes the entry; fails when it was read to the end and its CRC-32 does not match.
  common::Status close_entry();

 private:
  explicit Reader(void* unzip) : unzip_(unzip) {}
  common::Status select(std::string_view name, EntryInfo& info);

  void* unzip_ = nullptr;
  bool entry_open_ = false;
};

}  // namespace exporter::zip
