#include "dictation/take_file.h"

#include "audio/float_wav_writer.h"
#include "common/files.h"

namespace dictation {

TakeFile::~TakeFile() {
  if (owned_) common::remove_quietly(path_);
}

common::Result<TakeFile> write_take_file(const std::filesystem::path& path, std::span<const float> samples,
                                         std::uint32_t sample_rate) {
  auto writer = audio::FloatWavWriter::create(path, sample_rate, audio::WavCreation::Replace);
  if (!writer) return common::fail("wav create: " + writer.error());
  TakeFile file(path);  // from here a failure removes what was written
  if (auto written = writer->write(samples); !written) return common::fail("wav write: " + written.error());
  if (auto finalized = writer->finalize(); !finalized) return common::fail("wav finalize: " + finalized.error());
  return file;
}

}  // namespace dictation
