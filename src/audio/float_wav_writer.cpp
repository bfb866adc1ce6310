/*
 * Writes a WAV file whose header is correct from the start and is patched as samples arrive.
 * create writes a header for zero samples; write cuts its input into chunks of up to a second, and
 * write_chunk appends each one and counts its bytes. write_sizes then overwrites the two size
 * fields in place. finalize or the destructor closes the file, and fd_ is -1 once the object no
 * longer owns an open one.
 */
#include "audio/float_wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "common/files.h"
#include "common/os_error.h"

namespace audio {

using common::fail;
using common::Result;
using common::Status;

namespace {

constexpr std::uint32_t kRiffSizeOffset = 4;
// 12 bytes of RIFF and WAVE, 8 of fmt chunk header, 40 of fmt data and the 4 letters of "data"
// come before this field.
constexpr std::uint32_t kDataSizeOffset = 64;
// The RIFF size counts everything after its own field: the header's remaining 60 bytes and the data.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (FloatWavWriter::kHeaderBytes - 8);

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string header(std::uint32_t sample_rate) {
  static constexpr std::array<unsigned char, 16> kIeeeFloatSubFormat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::string out = "RIFF";
  put_u32(out, FloatWavWriter::kHeaderBytes - 8);
  out += "WAVEfmt ";
  // 16 bytes of basic format fields, 2 for the extension's size and 22 for the extension itself.
  put_u32(out, 40);
  put_u16(out, 0xFFFE);           // WAVE_FORMAT_EXTENSIBLE
  put_u16(out, 1);                // channels
  put_u32(out, sample_rate);      // frames per second
  put_u32(out, sample_rate * 4);  // bytes per second
  put_u16(out, 4);                // block align
  put_u16(out, 32);               // bits per sample
  put_u16(out, 22);               // size of the extension
  put_u16(out, 32);               // valid bits per sample
  put_u32(out, 1);                // channel mask: front left
  out.append(reinterpret_cast<const char*>(kIeeeFloatSubFormat.data()), kIeeeFloatSubFormat.size());
  out += "data";
  put_u32(out, 0);
  return out;
}

Status write_at(int fd, std::uint32_t value, off_t offset) {
  std::string bytes;
  put_u32(bytes, value);
  // pwrite leaves the file position alone, so the next samples still go to the end. A short write
  // counts as a failure too.
  if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
    return fail(common::os_error_text(errno));
  }
  return {};
}

float limited(float sample) { return std::isnan(sample) ? sample : std::clamp(sample, -1.0f, 1.0f); }

}  // namespace

Result<FloatWavWriter> FloatWavWriter::create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                              WavCreation creation) {
  // O_EXCL makes open fail if the name exists in any form, even as a dangling link; O_NOFOLLOW
  // refuses a link as the last component when replacing.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (creation == WavCreation::New ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return fail(common::os_error_text(errno));
  // The writer owns the descriptor before the header is written, so a failed header write still
  // closes it on return.
  FloatWavWriter writer(fd, sample_rate);
  MU_CHECK(common::write_all(fd, header(sample_rate)));
  return writer;
}

FloatWavWriter::FloatWavWriter(FloatWavWriter&& other) noexcept
    : fd_(other.fd_),
      sample_rate_(other.sample_rate_),
      data_bytes_(other.data_bytes_),
      unsized_bytes_(other.unsized_bytes_) {
  // Keeps the moved-from object's destructor from closing the descriptor that now belongs to this
  // one.
  other.fd_ = -1;
}

FloatWavWriter::~FloatWavWriter() {
  if (fd_ < 0) return;
  (void)write_sizes();
  ::close(fd_);
}

Status FloatWavWriter::write(std::span<const float> samples) {
  if (fd_ < 0) return fail("the WAV file is already closed");
  // Checked for the whole call before anything is written, so a call that would pass the limit
  // adds nothing. The limit is 4,294,967,235 data bytes, about 6.2 hours at 48,000 samples per
  // second.
  if (data_bytes_ + samples.size() * 4 > kMaxDataBytes) return fail("the WAV file reached its 4 GiB limit");
  // A second at a time, so a write that fails part-way (a full disk) leaves every whole second
  // before it counted in the sizes.
  const std::size_t chunk = std::max<std::size_t>(sample_rate_, 1);
  // At 48,000 samples per second, 100,000 samples go out as 48,000, 48,000 and 4,000.
  for (std::size_t first = 0; first < samples.size(); first += chunk) {
    MU_CHECK(write_chunk(samples.subspan(first, std::min(chunk, samples.size() - first))));
  }
  return {};
}

Status FloatWavWriter::write_chunk(std::span<const float> samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 4);
  for (const float sample : samples) {
    std::uint32_t bits = 0;
    const float value = limited(sample);
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(bytes, bits);
  }
  MU_CHECK(common::write_all(fd_, bytes));
  // Counted only after the write succeeded, so the sizes never cover a chunk that failed part-way.
  data_bytes_ += bytes.size();
  unsized_bytes_ += bytes.size();
  // At 48,000 samples per second the sizes are refreshed every 192,000 bytes, for example after
  // ten writes of 4,800 samples.
  if (unsized_bytes_ >= std::uint64_t{sample_rate_} * 4) MU_CHECK(write_sizes());
  return {};
}

Status FloatWavWriter::write_sizes() {
  // Both casts fit in 32 bits because write keeps data_bytes_ within kMaxDataBytes.
  MU_CHECK(write_at(fd_, static_cast<std::uint32_t>(kHeaderBytes - 8 + data_bytes_), kRiffSizeOffset));
  MU_CHECK(write_at(fd_, static_cast<std::uint32_t>(data_bytes_), kDataSizeOffset));
  unsized_bytes_ = 0;
  return {};
}

Status FloatWavWriter::finalize() {
  if (fd_ < 0) return fail("the WAV file is already closed");
  Status finished = write_sizes();
  // The sizes are written before the flush so that they reach the disk together with the samples.
  if (finished && ::fdatasync(fd_) != 0) finished = fail(common::os_error_text(errno));
  // The file is closed even when the sizes or the flush failed, and that earlier error is the one
  // reported. errno is saved at once, before another call can change it.
  const int closed = ::close(fd_);
  const int close_error = errno;
  // Cleared before the returns below, so the destructor does not close the descriptor a second
  // time, even after an error.
  fd_ = -1;
  MU_CHECK(finished);
  if (closed != 0) return fail(common::os_error_text(close_error));
  return {};
}

}  // namespace audio
