/*
 * Walks the chunks of a RIFF file until it knows both the sample format and the place of the
 * samples, then reads those samples in blocks and converts them to floats. The format is checked
 * once, while opening, and the later arithmetic relies on it: the width of a sample is never zero
 * and fits one of the conversions. An open reader owns its descriptor and keeps the index of the
 * next sample. Both ways of reading advance that one index, so reading everything after some
 * blocks gives only the rest.
 */
#include "audio/wav_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "audio/sample_memory.h"
#include "common/files.h"
#include "common/os_error.h"

namespace audio {

using common::fail;
using common::Result;

namespace {

// Format tags as they stand in the fmt chunk. The extensible tag only says that the real tag comes
// later in the chunk.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Serves as a number of bytes for block_ and as a number of samples for each growth step in
// read_all_samples.
constexpr std::size_t kReadBlock = 1 << 20;

std::uint16_t u16_at(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }
// Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24 as a plain int,
// would reach the sign bit.
std::uint32_t u32_at(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Reads exactly `count` bytes at `offset`; false at the end of the file.
Result<bool> read_exact(int fd, std::uint64_t offset, unsigned char* into, std::size_t count) {
  // A short read is no error here but a false answer, so each caller decides what the end of the
  // file means at that point.
  MU_TRY(const std::size_t got, common::read_fully_at(fd, offset, into, count));
  return got == count;
}

// `size` is the number of bytes really held at `chunk`. The two length checks cover the fixed
// offsets read here: 16 bytes reach to the end of the bit depth, 40 to the end of the sub-format
// GUID.
Result<WavFormat> parse_format_chunk(const unsigned char* chunk, std::uint32_t size) {
  if (size < 16) return fail("fmt chunk too short");
  std::uint16_t tag = u16_at(chunk);
  WavFormat format;
  format.channels = u16_at(chunk + 2);
  format.sample_rate = u32_at(chunk + 4);
  const std::uint16_t block_align = u16_at(chunk + 12);
  format.bits_per_sample = u16_at(chunk + 14);
  if (tag == kFormatExtensible) {
    if (size < 40) return fail("extensible fmt chunk too short");
    tag = u16_at(chunk + 24);  // the first two bytes of the sub-format GUID
  }
  if (format.channels == 0) return fail("no channels");
  // The quotient below is at least 1 after this check, which keeps the division in sample_count
  // and the block arithmetic in read_samples defined. A stereo file with a block alignment of 6
  // has 3 bytes per sample.
  if (block_align == 0 || block_align % format.channels != 0) return fail("invalid block alignment");
  format.bytes_per_sample = static_cast<std::uint16_t>(block_align / format.channels);
  const unsigned bits = format.bits_per_sample;
  if (tag == kFormatPcm) {
    format.kind = WavSampleKind::Integer;
    // The container must hold all the bits and be no wider than integer_sample can decode: 20 bits
    // in 3 bytes pass, 20 bits in 2 bytes and 16 bits in 3 bytes do not.
    const bool fits = bits >= 1 && bits <= 32 && format.bytes_per_sample * 8u >= bits &&
                      format.bytes_per_sample <= (bits <= 16 ? 2u : 4u);
    if (!fits) return fail("unsupported integer sample width: " + std::to_string(bits) + " bits");
  } else if (tag == kFormatFloat) {
    format.kind = WavSampleKind::Float;
    if (bits != 32 || format.bytes_per_sample != 4) {
      return fail("unsupported float sample width: " + std::to_string(bits) + " bits");
    }
  } else {
    return fail("unsupported sample format " + std::to_string(tag));
  }
  return format;
}

// One sample of `format` at `at`, scaled as the file's sample format says.
float integer_sample(const unsigned char* at, const WavFormat& format, float divisor) {
  switch (format.bytes_per_sample) {
    // One-byte samples are unsigned with silence at 128, while the wider ones are signed.
    case 1: return static_cast<float>(static_cast<int>(at[0]) - 128) / divisor;
    case 2: return static_cast<float>(static_cast<std::int16_t>(u16_at(at))) / divisor;
    case 3: {
      // There is no 24-bit integer type to cast to, so the sign is restored by hand: FF FF FF
      // gives 16777215, bit 23 is set, and taking away 16777216 leaves -1.
      const std::int32_t value = at[0] | (at[1] << 8) | (at[2] << 16);
      return static_cast<float>(value & 0x800000 ? value - 0x1000000 : value) / divisor;
    }
    default: return static_cast<float>(static_cast<std::int32_t>(u32_at(at))) / divisor;
  }
}

// The divisor is the largest positive value, so that value becomes exactly 1.0 and the most
// negative one falls slightly below -1.0: -32768 / 32767 is about -1.00003. For 24 bits the
// divisor is 8388607.
float divisor_for(const WavFormat& format) {
  if (format.bits_per_sample <= 16) return 32767.0f;
  return static_cast<float>(1ull << (format.bits_per_sample - 1)) - 1.0f;
}

}  // namespace

Result<WavReader> WavReader::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(common::os_error_text(errno));
  // Until a WavReader is made nothing owns the descriptor, so each failure from here on has to
  // return through this helper.
  auto close_on_failure = [fd](std::string text) {
    ::close(fd);
    return fail(std::move(text));
  };

  unsigned char riff[12];
  auto got = read_exact(fd, 0, riff, sizeof riff);
  if (!got) return close_on_failure(got.error());
  if (!*got || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return close_on_failure("not a RIFF WAVE file");
  }

  std::optional<WavFormat> format;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> data;  // offset, size
  std::uint64_t offset = 12;
  // The chunks may come in either order, and the walk stops as soon as both are known. Running out
  // of file ends it too, and the checks after the loop then name the chunk that was not found.
  while (!format || !data) {
    unsigned char header[8];
    auto read = read_exact(fd, offset, header, sizeof header);
    if (!read) return close_on_failure(read.error());
    if (!*read) break;
    const std::uint32_t size = u32_at(header + 4);
    const std::uint64_t body = offset + 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      // Only the first 40 bytes mean anything to us; a huge declared size must not allocate.
      const std::uint32_t wanted = std::min<std::uint32_t>(size, 40);
      std::vector<unsigned char> chunk(wanted);
      auto body_read = read_exact(fd, body, chunk.data(), wanted);
      if (!body_read) return close_on_failure(body_read.error());
      if (!*body_read) return close_on_failure("fmt chunk cut short");
      auto parsed = parse_format_chunk(chunk.data(), wanted);
      if (!parsed) return close_on_failure(parsed.error());
      format = *parsed;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // The size is taken as declared. If the file ends sooner, read_samples reports it when it
      // gets there.
      data = {body, size};
    }
    // A fmt chunk at offset 12 with 16 bytes has its body at 20 and the next header at 36; a body
    // of 5 bytes at 44 puts the next header at 50. The sum is made in 64 bits, so a large declared
    // size cannot wrap round and send the walk backwards.
    offset = body + size + (size & 1);  // chunks are padded to an even length
  }
  if (!format) return close_on_failure("no fmt chunk");
  if (!data) return close_on_failure("no data chunk");
  return WavReader(fd, *format, data->first, data->second);
}

// The source gives up its descriptor for -1; otherwise its destructor would close the file under
// the new reader.
WavReader::WavReader(WavReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      format_(other.format_),
      data_offset_(other.data_offset_),
      data_bytes_(other.data_bytes_),
      next_sample_(other.next_sample_),
      block_(std::move(other.block_)) {}

WavReader::~WavReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<float>> WavReader::read_all_samples() {
  const std::uint64_t total = sample_count() - next_sample_;
  // The whole capacity is reserved first, so the resizes below never move the samples to other
  // memory.
  std::vector<float> samples = reserve_samples(total);
  while (samples.size() < total) {
    const std::size_t start = samples.size();
    // Grows by up to 1048576 samples, then cuts back to what was read. A call gives at most one
    // block of bytes, which is 524288 samples at 16 bits, so the cut is a normal step and not a
    // sign of the end.
    samples.resize(start + static_cast<std::size_t>(std::min<std::uint64_t>(total - start, kReadBlock)));
    auto read = read_samples(samples.data() + start, samples.size() - start);
    if (!read) return fail(read.error());
    samples.resize(start + *read);
  }
  return samples;
}

Result<std::size_t> WavReader::read_samples(float* into, std::size_t max) {
  static_assert(std::endian::native == std::endian::little, "float samples are copied in memory order");
  const std::size_t width = format_.bytes_per_sample;
  const float divisor = divisor_for(format_);
  // Made at the first read and trimmed to whole samples: at 3 bytes each, 1048576 becomes 1048575
  // bytes, or 349525 samples.
  if (block_.empty()) block_.resize(kReadBlock - kReadBlock % width);
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>({sample_count() - next_sample_, max, block_.size() / width}));
  if (count == 0) return 0;
  // The position moves on only after a complete read, so a failed call leaves next_sample_ where
  // it was.
  auto read = read_exact(fd_, data_offset_ + next_sample_ * width, block_.data(), count * width);
  if (!read) return fail(read.error());
  if (!*read) return fail("unexpected end of file in the data chunk");
  next_sample_ += count;
  if (format_.kind == WavSampleKind::Float) {
    std::memcpy(into, block_.data(), count * 4);
  } else if (width == 2) {  // the common case, kept free of per-sample branching
    for (std::size_t i = 0; i < count; ++i) {
      into[i] = static_cast<float>(static_cast<std::int16_t>(u16_at(block_.data() + 2 * i))) / divisor;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) into[i] = integer_sample(block_.data() + i * width, format_, divisor);
  }
  return count;
}

}  // namespace audio
