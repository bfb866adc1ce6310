/*
 * Writes a take's samples to a WAV file in three steps, stopping at the first that fails; the
 * error's prefix tells which one it was, and the file stays where it is.
 */
#include "dictation/take_file.h"

#include "audio/float_wav_writer.h"

namespace dictation {

common::Status write_take_file(const std::filesystem::path& path, std::span<const float> samples,
                               std::uint32_t sample_rate) {
  auto writer = audio::FloatWavWriter::create(path, sample_rate, audio::WavCreation::Replace);
  if (!writer) return common::fail("wav create: " + writer.error());
  if (auto written = writer->write(samples); !written) return common::fail("wav write: " + written.error());
  if (auto finalized = writer->finalize(); !finalized) return common::fail("wav finalize: " + finalized.error());
  return {};
}

}  // namespace dictation
