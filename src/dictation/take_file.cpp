#include "dictation/take_file.h"

#include "common/files.h"

namespace dictation {

TakeFile::~TakeFile() {
  if (owned_) common::remove_quietly(path_);
}

common::Result<TakeFile> write_take_file(const std::filesystem::path& path, std::span<const float>, std::uint32_t) {
  TakeFile file(path);
  return common::fail("wav create: the float WAV writer is not here yet");
}

}  // namespace dictation
