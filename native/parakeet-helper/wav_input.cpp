/*
 * Reads a whole WAV file into memory, then walks its chunks until the audio data is found and
 * converted to floats. The format chunk has to pass its check before the data chunk is accepted,
 * because the conversion assumes 16-bit mono samples. Every refusal goes through one helper that
 * gives the message its common prefix.
 */
#include "wav_input.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace parakeet_helper {

namespace {

// Little-endian: the highest byte is taken first and shifted up, so bytes 80 3E 00 00 give 16000.
// The cast to unsigned char stops bytes above 127 from sign-extending. The caller must make sure
// that four bytes are there.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::unexpected<std::string> refused(const std::string& why) { return std::unexpected("read audio: " + why); }

std::expected<void, std::string> check_format(const std::string& bytes, std::size_t at, std::uint32_t size) {
  if (size < 16) return refused("format chunk too short");
  if (u16_at(bytes, at) != 1 || u16_at(bytes, at + 14) != 16) return refused("not 16-bit integer PCM");
  if (u16_at(bytes, at + 2) != 1) return refused("not one channel");
  if (u32_at(bytes, at + 4) != 16000) return refused("not 16000 samples per second");
  return {};
}

}  // namespace

std::expected<std::vector<float>, std::string> read_wav_samples(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return refused(path.string() + ": " + std::strerror(errno));
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return refused(path.string() + ": read failed");
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return refused("not a WAV file");
  }
  bool has_format = false;
  // The condition guarantees a full 8-byte chunk header; fewer bytes left over at the end are
  // ignored.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32_at(bytes, at + 4);
    const std::size_t body = at + 8;
    // Subtracting from the file size, which is at least `body` here, avoids a sum that could
    // overflow.
    if (size > bytes.size() - body) return refused("chunk runs past the end of the file");
    if (bytes.compare(at, 4, "fmt ") == 0) {
      if (auto checked = check_format(bytes, body, size); !checked) return std::unexpected(checked.error());
      has_format = true;
    } else if (bytes.compare(at, 4, "data") == 0) {
      if (!has_format) return refused("data before the format chunk");
      std::vector<float> samples(size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through int16_t restores the sign: 0x8000 becomes -32768 and so -1.0, while the
        // largest sample, 32767, stays just below 1.0.
        samples[i] = static_cast<float>(static_cast<std::int16_t>(u16_at(bytes, body + 2 * i))) / 32768.0f;
      }
      return samples;
    }
    // Chunks are padded to an even length that their size leaves out: a 5-byte body at 20 puts the
    // next header at 26.
    at = body + size + (size % 2);
  }
  return refused("no data chunk");
}

}  // namespace parakeet_helper
