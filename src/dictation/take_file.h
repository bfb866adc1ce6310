#pragma once
// A kept take on disk: a mono 32-bit float WAV file. It is removed when this object goes unless it
// was handed on, so a take that fails half-way leaves no file behind.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace dictation {

class TakeFile {
 public:
  explicit TakeFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TakeFile();
  TakeFile(TakeFile&& other) noexcept : path_(std::move(other.path_)), owned_(other.owned_) { other.owned_ = false; }
  TakeFile& operator=(TakeFile&&) = delete;
  TakeFile(const TakeFile&) = delete;
  TakeFile& operator=(const TakeFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void keep() { owned_ = false; }

 private:
  std::filesystem::path path_;
  bool owned_ = true;
};

// Writes `samples` (each limited to -1..1, NaN kept) at `sample_rate` to `path`, replacing a file
// of that name. Errors: "wav create: ...", "wav write: ...", "wav finalize: ...".
common::Result<TakeFile> write_take_file(const std::filesystem::path& path, std::span<const float> samples,
                                         std::uint32_t sample_rate);

}  // namespace dictation
