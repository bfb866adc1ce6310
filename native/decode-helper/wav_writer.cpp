/*
 * Streams 16-bit samples to a WAV file through one stdio stream. create() opens the file and
 * writes a header for zero bytes of data, each successful write() appends samples and adds to the
 * byte count, and finish() puts that count into the final header and closes the file. finish()
 * gives up the stream, so it must be the last call.
 */
#include "wav_writer.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace decode_helper {

namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;

std::string system_error_text(int error) { return std::strerror(error); }

// Writes the header again, now with the final sizes.
Status rewrite_header(std::FILE* file, const std::array<unsigned char, common::wav::kHeaderBytes>& header) {
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    return std::unexpected(system_error_text(errno));
  }
  return {};
}

}  // namespace

std::expected<WavWriter, std::string> WavWriter::create(const std::string& path, std::uint32_t sample_rate,
                                                        std::uint16_t channels, std::uint64_t max_data_bytes) {
  BufferedFile opened(std::fopen(path.c_str(), "wbe"));
  if (!opened) return std::unexpected("create output: " + system_error_text(errno));
  std::FILE* file = opened.get();
  opened.get_deleter().buffer = std::make_unique<char[]>(kWriteBuffer);
  // setvbuf has to come before any other operation on the stream. The deleter holds the buffer, so
  // both move into the writer together.
  std::setvbuf(file, opened.get_deleter().buffer.get(), _IOFBF, kWriteBuffer);
  const auto block_align = static_cast<std::uint16_t>(channels * 2);
  WavWriter writer(std::move(opened), sample_rate, channels,
                   common::wav::frame_aligned_limit(max_data_bytes, block_align));

  const auto header = common::wav::pcm16_header(sample_rate, channels, 0);  // sizes are filled in by finish()
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    return std::unexpected("write output: " + system_error_text(errno));
  }
  return writer;
}

Status WavWriter::write(const std::int16_t* samples, std::size_t count) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * 2;
  if (!common::wav::fits(data_bytes_, bytes, limit_)) return std::unexpected(std::string(common::wav::kTooLargeText));
  static_assert(std::endian::native == std::endian::little, "samples are written in memory order");
  if (std::fwrite(samples, 2, count, file_.get()) != count) {
    return std::unexpected("write output: " + system_error_text(errno));
  }
  // Reached only when the whole block was accepted, so a failed write leaves the count as it was.
  data_bytes_ += bytes;
  return {};
}

Status WavWriter::finish() {
  const auto header = common::wav::pcm16_header(sample_rate_, channels_, data_bytes_);
  if (auto written = rewrite_header(file_.get(), header); !written) {
    return std::unexpected("write output: " + written.error());
  }
  // Released first so the deleter cannot close the stream a second time. The result of fclose
  // matters because it flushes the last buffered bytes, and a full disk may show up only then.
  std::FILE* closing = file_.release();
  if (std::fclose(closing) != 0) return std::unexpected("write output: " + system_error_text(errno));
  return {};
}

}  // namespace decode_helper
