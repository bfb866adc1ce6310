// The WAV reader behind the decode cache: every sample format the header can name, chunks it does
// not know skipped wherever they stand, and clear errors for what it cannot read.
#include "audio/wav_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Writes the low byte first, as WAV files need, whatever the machine's own order: 0x1234 becomes
// 34 12.
void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}
void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
// The id must be four characters. The size field counts the body alone, and a body of odd length
// is followed by a padding byte the size leaves out: "odd" gives size 3 but takes 4 + 4 + 3 + 1 =
// 12 bytes.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  if (body.size() % 2 == 1) out.push_back('\0');
  return out;
}
// Builds a header for 16000 frames a second. Bits are rounded up to whole bytes: one channel of 24
// bits gives a block of 3 bytes and 48000 bytes a second. sub_tag is used only with the tag
// 0xFFFE.
std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint16_t sub_tag = 0) {
  std::string body;
  put16(body, tag);
  put16(body, channels);
  put32(body, 16000);
  const std::uint16_t block = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  put32(body, 16000u * block);
  put16(body, block);
  put16(body, bits);
  if (tag == 0xFFFE) {
    // The extension is 22 bytes long: 2 for the valid bits, 4 for the channel mask and 16 for the
    // sub-format, which is sub_tag followed by 14 fixed bytes.
    put16(body, 22);
    put16(body, bits);
    put32(body, 0);
    put16(body, sub_tag);
    body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return body;
}
std::string riff(const std::string& chunks) {
  std::string out = "RIFF";
  // The RIFF size covers "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size
  // itself.
  put32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  return out + "WAVE" + chunks;
}

class WavReaderTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
  // failure is recorded and gives an empty list, which the size checks in the tests then catch.
  std::vector<float> read(const std::string& bytes) {
    media_testing::write_bytes(folder_ / "t.wav", bytes);
    auto reader = audio::WavReader::open(folder_ / "t.wav");
    EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error());
    if (!reader) return {};
    auto samples = reader->read_all_samples();
    EXPECT_TRUE(samples.has_value()) << (samples ? "" : samples.error());
    return samples ? *samples : std::vector<float>{};
  }
  // Answers "" when the file opens, so comparing with an error text also fails if the reader
  // accepts the bytes.
  std::string open_error(const std::string& bytes) {
    media_testing::write_bytes(folder_ / "t.wav", bytes);
    auto reader = audio::WavReader::open(folder_ / "t.wav");
    return reader ? "" : reader.error();
  }
  TempDir folder_;
};

TEST_F(WavReaderTest, ScalesEachIntegerWidthAndKeepsFloatsAsTheyAre) {
  std::string pcm16;
  for (std::int16_t value : {std::int16_t{32767}, std::int16_t{-32768}, std::int16_t{0}})
    put16(pcm16, static_cast<std::uint16_t>(value));
  const auto samples16 = read(riff(chunk("fmt ", fmt_body(1, 1, 16)) + chunk("data", pcm16)));
  ASSERT_EQ(samples16.size(), 3u);
  EXPECT_FLOAT_EQ(samples16[0], 1.0f);
  // Samples are divided by the largest positive value, so full scale is exactly 1 and the lowest
  // value falls slightly below -1.
  EXPECT_FLOAT_EQ(samples16[1], -32768.0f / 32767.0f);
  EXPECT_FLOAT_EQ(samples16[2], 0.0f);

  // Three little-endian samples of three bytes: FF FF 7F is 8388607, 00 00 80 is -8388608 and 01
  // 00 00 is 1. The second comes out right only if the sign is carried up from bit 23.
  const std::string pcm24("\xFF\xFF\x7F\x00\x00\x80\x01\x00\x00", 9);
  const auto samples24 = read(riff(chunk("fmt ", fmt_body(1, 1, 24)) + chunk("data", pcm24)));
  ASSERT_EQ(samples24.size(), 3u);
  EXPECT_FLOAT_EQ(samples24[0], 1.0f);
  EXPECT_FLOAT_EQ(samples24[1], -8388608.0f / 8388607.0f);
  EXPECT_FLOAT_EQ(samples24[2], 1.0f / 8388607.0f);

  std::string pcm32;
  put32(pcm32, 0x40000000u);
  const auto samples32 = read(riff(chunk("fmt ", fmt_body(1, 1, 32)) + chunk("data", pcm32)));
  ASSERT_EQ(samples32.size(), 1u);
  // 0x40000000 is 1073741824, half of full scale, so the sample comes out as 0.5.
  EXPECT_FLOAT_EQ(samples32[0], 1073741824.0f / (2147483648.0f - 1.0f));

  std::string floats(8, '\0');
  const float values[2] = {1.5f, -0.25f};
  std::memcpy(floats.data(), values, 8);
  // Tag 3 means floating point. 1.5 lies outside the usual range and must come back unchanged.
  const auto samples_float = read(riff(chunk("fmt ", fmt_body(3, 1, 32)) + chunk("data", floats)));
  EXPECT_EQ(samples_float, (std::vector<float>{1.5f, -0.25f})) << "not clamped";
}

TEST_F(WavReaderTest, ReadsExtensibleHeadersBySubFormat) {
  std::string floats(4, '\0');
  const float value = 0.5f;
  std::memcpy(floats.data(), &value, 4);
  // Both headers here carry the tag 0xFFFE, so only the sub-format tells the reader how to take
  // the bytes: 3 is float and 1 is integer.
  EXPECT_EQ(read(riff(chunk("fmt ", fmt_body(0xFFFE, 1, 32, 3)) + chunk("data", floats))), std::vector<float>{0.5f});
  std::string pcm;
  put16(pcm, 16384);
  EXPECT_FLOAT_EQ(read(riff(chunk("fmt ", fmt_body(0xFFFE, 1, 16, 1)) + chunk("data", pcm)))[0], 16384.0f / 32767.0f);
}

TEST_F(WavReaderTest, SkipsUnknownChunksBeforeBetweenAndAfterAndKeepsChannelsInterleaved) {
  std::string pcm;
  for (std::int16_t value : {std::int16_t{100}, std::int16_t{-100}, std::int16_t{200}, std::int16_t{-200}})
    put16(pcm, static_cast<std::uint16_t>(value));
  // The body "odd" has three bytes and so a padding byte. A reader that ignored the padding would
  // look for the next chunk one byte too early and miss "fmt ".
  const std::string bytes = riff(chunk("JUNK", "odd") + chunk("fmt ", fmt_body(1, 2, 16)) + chunk("LIST", "INFOabcd") +
                                 chunk("data", pcm) + chunk("id3 ", "tail"));
  const auto samples = read(bytes);
  // Two frames of two channels. A fifth or sixth sample would mean that the chunk after the data
  // was read as sound.
  ASSERT_EQ(samples.size(), 4u);
  // The second value is the other channel of the first frame, which shows that the channels are
  // neither mixed nor split apart.
  EXPECT_FLOAT_EQ(samples[1], -100.0f / 32767.0f);
  EXPECT_FLOAT_EQ(samples[2], 200.0f / 32767.0f);
}

TEST_F(WavReaderTest, ExplainsWhatItCannotRead) {
  EXPECT_EQ(open_error("not a wav at all"), "not a RIFF WAVE file");
  EXPECT_EQ(open_error(riff(chunk("data", "abcd"))), "no fmt chunk");
  EXPECT_EQ(open_error(riff(chunk("fmt ", fmt_body(1, 1, 16)))), "no data chunk");
  // The tag is reported as a decimal number, just as it stands in the header.
  EXPECT_EQ(open_error(riff(chunk("fmt ", fmt_body(85, 1, 16)) + chunk("data", "ab"))), "unsupported sample format 85");
  testing_support::TempDir other;
  auto missing = audio::WavReader::open(other / "missing.wav");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A data chunk that claims more than the file holds opens, and fails when its samples are read.
  std::string cut = riff(chunk("fmt ", fmt_body(1, 1, 16)));
  cut += "data";
  // The chunk claims 1000 bytes and two follow.
  put32(cut, 1000);
  cut += "ab";
  media_testing::write_bytes(folder_ / "cut.wav", cut);
  auto reader = audio::WavReader::open(folder_ / "cut.wav");
  ASSERT_TRUE(reader.has_value());
  auto samples = reader->read_all_samples();
  ASSERT_FALSE(samples.has_value());
  EXPECT_EQ(samples.error(), "unexpected end of file in the data chunk");
}

}  // namespace
