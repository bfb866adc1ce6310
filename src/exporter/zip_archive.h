#pragma once
// Writes ZIP archives entry by entry as the bundles use them, with the fixed entry settings of the
// format (Deflate level 6, 1980-01-01 00:00:00, mode 0644, UTF-8 names, no ZIP64). Errors are the
// cause's text, without a prefix. Archives are read by zip_reader.h.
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

}  // namespace exporter::zip
