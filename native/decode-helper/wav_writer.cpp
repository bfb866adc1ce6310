#include "wav_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace decode_helper {

namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;

std::string system_error_text(int error) { return std::strerror(error); }

void put_u16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

Status write_at(std::FILE* file, long offset, std::uint32_t value) {
  unsigned char bytes[4];
  put_u32(bytes, value);
  if (std::fseek(file, offset, SEEK_SET) != 0 || std::fwrite(bytes, 1, 4, file) != 4) {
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
  std::setvbuf(file, opened.get_deleter().buffer.get(), _IOFBF, kWriteBuffer);
  const std::uint16_t block_align = static_cast<std::uint16_t>(channels * 2);
  WavWriter writer(std::move(opened), max_data_bytes - max_data_bytes % block_align);

  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  put_u32(header + 4, 36);  // sizes are filled in by finish()
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);  // integer PCM
  put_u16(header + 22, channels);
  put_u32(header + 24, sample_rate);
  put_u32(header + 28, sample_rate * block_align);
  put_u16(header + 32, block_align);
  put_u16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, 0);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
    return std::unexpected("write output: " + system_error_text(errno));
  }
  return writer;
}

Status WavWriter::write(const std::int16_t* samples, std::size_t count) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * 2;
  if (bytes > limit_ - data_bytes_) return std::unexpected(std::string("output would exceed the 4 GiB WAV size limit"));
  static_assert(std::endian::native == std::endian::little, "samples are written in memory order");
  if (std::fwrite(samples, 2, count, file_.get()) != count) {
    return std::unexpected("write output: " + system_error_text(errno));
  }
  data_bytes_ += bytes;
  return {};
}

Status WavWriter::finish() {
  std::FILE* file = file_.get();
  if (auto written = write_at(file, 4, static_cast<std::uint32_t>(36 + data_bytes_)); !written) {
    return std::unexpected("write output: " + written.error());
  }
  if (auto written = write_at(file, 40, static_cast<std::uint32_t>(data_bytes_)); !written) {
    return std::unexpected("write output: " + written.error());
  }
  std::FILE* closing = file_.release();
  if (std::fclose(closing) != 0) return std::unexpected("write output: " + system_error_text(errno));
  return {};
}

}  // namespace decode_helper
