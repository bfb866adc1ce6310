#pragma once
// Reads a ZIP archive one entry at a time, streaming the entry's data: the central directory
// (ZIP64 records and fields included, so entries and archives beyond 4 GiB read as any other),
// then one stored or Deflate-compressed entry, its CRC-32 checked at its end. Errors are the
// cause's text, without a prefix.
//
// Written here rather than taken from minizip: the minizip of the distribution never applies the
// ZIP64 sizes of the central directory, so it cuts every entry beyond 4 GiB short.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/result.h"

namespace exporter::zip {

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

  // Selects the entry named exactly `name` (bytes compared, NUL included); "file not found in
  // archive" when there is none.
  common::Status find(std::string_view name);

  // Opens the selected entry for reading. Fails when it is encrypted, compressed by a method other
  // than Deflate, or when its data lies outside the archive.
  common::Result<EntryInfo> open_entry();

  // Reads up to `capacity` bytes of the open entry; 0 at its end. An entry never yields more than
  // it declares, however far its data would inflate.
  common::Result<std::size_t> read(char* buffer, std::size_t capacity);

  // Closes the entry; fails when it was read to the end and its CRC-32 does not match, or when its
  // data goes on beyond the size it declares.
  common::Status close_entry();

  struct CentralEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header = 0;  // offset in the file
  };
  struct OpenEntry;

 private:
  Reader(common::Fd file, std::uint64_t file_size, std::vector<CentralEntry> entries);

  common::Fd file_;
  std::uint64_t file_size_ = 0;
  std::vector<CentralEntry> entries_;
  const CentralEntry* selected_ = nullptr;
  std::unique_ptr<OpenEntry> open_;
};

}  // namespace exporter::zip
