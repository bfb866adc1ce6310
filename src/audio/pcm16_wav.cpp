/*
 * Writes float samples as a mono 16-bit WAV in three stages: create, any number of append calls,
 * then finish. The header needs the data size, which is known only at the end, so create writes it
 * for 0 bytes and finish overwrites it from the count in data_bytes_. An fd_ of -1 marks a
 * finished file and makes append and finish fail, while a non-empty path_ marks the object that
 * has to delete the file.
 */
#include "audio/pcm16_wav.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "common/os_error.h"

namespace audio {

namespace {

constexpr std::size_t kSamplesPerWrite = 1 << 16;

// pwrite may write less than asked, so the loop goes on from `done`, and it tries again when a
// signal interrupts the call.
common::Status write_at_start(int fd, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      return common::fail(common::os_error_text(errno));
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

std::string_view as_bytes(const std::vector<std::int16_t>& samples) {
  return {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(std::int16_t)};
}

}  // namespace

std::int16_t to_pcm16(float sample) {
  // NaN would pass through clamp, so it is caught first. The scale is symmetric: -1.0 gives
  // -32767, and -32768 never occurs.
  if (std::isnan(sample)) return 0;
  return static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

common::Result<Pcm16Wav> Pcm16Wav::create(const Pcm16WavTarget& target) {
  MU_TRY(common::PrivateFile file, common::create_private_file(target.folder, target.name_prefix, ".wav"));
  // The object owns the file from here, so a failed header write also removes it.
  Pcm16Wav wav(std::move(file), target.sample_rate, common::wav::frame_aligned_limit(target.max_data_bytes, 2));
  const auto header = common::wav::pcm16_header(target.sample_rate, 1, 0);
  MU_CHECK(common::write_all(wav.fd_.fd, {reinterpret_cast<const char*>(header.data()), header.size()}));
  return wav;
}

Pcm16Wav::Pcm16Wav(common::PrivateFile file, std::uint32_t sample_rate, std::uint64_t limit)
    : path_(std::move(file.path)), fd_(std::move(file.fd)), sample_rate_(sample_rate), limit_(limit) {}

// Emptying the source's path_ keeps its destructor from deleting the file that now belongs to this
// object.
Pcm16Wav::Pcm16Wav(Pcm16Wav&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)),
      sample_rate_(other.sample_rate_),
      limit_(other.limit_),
      data_bytes_(other.data_bytes_) {}

Pcm16Wav::~Pcm16Wav() {
  if (!path_.empty()) common::remove_quietly(path_);
}

common::Status Pcm16Wav::append(std::span<const float> samples) {
  if (fd_.fd < 0) return common::fail("the WAV file is already finished");
  const std::uint64_t bytes = static_cast<std::uint64_t>(samples.size()) * sizeof(std::int16_t);
  // Tested for the whole span before the first write, so a refusal changes neither the file nor
  // data_bytes_.
  if (!common::wav::fits(data_bytes_, bytes, limit_)) return common::fail(common::wav::kTooLargeText);
  static_assert(std::endian::native == std::endian::little, "samples are written in memory order");
  std::vector<std::int16_t> block;
  block.reserve(std::min(samples.size(), kSamplesPerWrite));
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), kSamplesPerWrite);
    block.clear();
    for (const float sample : samples.first(count)) block.push_back(to_pcm16(sample));
    MU_CHECK(common::write_all(fd_.fd, as_bytes(block)));
    data_bytes_ += count * sizeof(std::int16_t);
    samples = samples.subspan(count);
  }
  return {};
}

common::Status Pcm16Wav::finish() {
  if (fd_.fd < 0) return common::fail("the WAV file is already finished");
  const auto header = common::wav::pcm16_header(sample_rate_, 1, data_bytes_);
  MU_CHECK(write_at_start(fd_.fd, header));
  // The field gives up the descriptor before the close, so even a failed close leaves the object
  // finished.
  const int fd = std::exchange(fd_.fd, -1);
  if (::close(fd) != 0) return common::fail(common::os_error_text(errno));
  return {};
}

}  // namespace audio
