// The mono float WAV writer shared by system-audio captures and dictation takes.
#include "audio/float_wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/wav_reader.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using audio::FloatWavWriter;
using audio::WavCreation;

// Reads a little-endian value by starting at the highest byte and shifting down to the lowest: 80
// 3E 00 00 gives 0x3E80, which is 16000. The caller must make sure that four bytes are there.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Copying the bits keeps a NaN and the sign intact, which a numeric conversion from the integer
// would not.
float float_at(const std::string& bytes, std::size_t offset) {
  const std::uint32_t bits = u32_at(bytes, offset);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(FloatWavWriter, WritesTheExtensibleHeaderAndLimitedSamples) {
  testing_support::TempDir temp;
  const fs::path path = temp / "take.wav";
  auto writer = FloatWavWriter::create(path, 16000, WavCreation::New);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> samples{0.5f, 2.0f, -3.0f, nan, -1.0f, 1.0f};
  ASSERT_TRUE(writer->write(samples).has_value());
  ASSERT_TRUE(writer->finalize().has_value());

  const std::string bytes = media_testing::read_bytes(path);
  // The header is 12 bytes of RIFF and WAVE, 8 + 40 of fmt chunk and 8 of data chunk head, 68 in
  // all. Six samples add 24, so the file has 92 bytes and its RIFF size is 84.
  ASSERT_EQ(bytes.size(), 68u + 6 * 4);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(bytes, 16), 40u);
  EXPECT_EQ(u16_at(bytes, 20), 0xFFFE);
  EXPECT_EQ(u16_at(bytes, 22), 1);
  EXPECT_EQ(u32_at(bytes, 24), 16000u);
  // One channel of 32-bit samples takes 4 bytes a frame, and 16000 * 4 = 64000 bytes a second.
  EXPECT_EQ(u32_at(bytes, 28), 64000u);
  EXPECT_EQ(u16_at(bytes, 32), 4);
  EXPECT_EQ(u16_at(bytes, 34), 32);
  EXPECT_EQ(u16_at(bytes, 36), 22);
  EXPECT_EQ(u16_at(bytes, 38), 32);
  EXPECT_EQ(u32_at(bytes, 40), 1u);
  EXPECT_EQ(bytes.substr(44, 16), std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16));
  EXPECT_EQ(bytes.substr(60, 4), "data");
  EXPECT_EQ(u32_at(bytes, 64), 24u);

  // Samples outside the range are cut to its ends, 2.0 to 1.0 and -3.0 to -1.0, while NaN is
  // written unchanged.
  const std::vector<float> expected{0.5f, 1.0f, -1.0f, nan, -1.0f, 1.0f};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const float written = float_at(bytes, 68 + 4 * i);
    // NaN does not compare equal even to itself, so it needs its own check.
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(written)) << i;
    } else {
      EXPECT_EQ(written, expected[i]) << i;
    }
  }

  auto reader = audio::WavReader::open(path);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(reader->format().kind, audio::WavSampleKind::Float);
  EXPECT_EQ(reader->sample_count(), 6u);
}

TEST(FloatWavWriter, KeepsTheSizesUpToDateSoAnUnfinishedFileStillReads) {
  testing_support::TempDir temp;
  const fs::path path = temp / "capture.wav";
  auto writer = FloatWavWriter::create(path, 8000, WavCreation::New);
  ASSERT_TRUE(writer.has_value());
  const std::vector<float> half_second(4000, 0.25f);

  ASSERT_TRUE(writer->write(half_second).has_value());
  // The samples are written but the size field at offset 64 still says 0, because the sizes are
  // brought up to date only once a second of sound has gathered.
  EXPECT_EQ(u32_at(media_testing::read_bytes(path), 64), 0u) << "not yet a second";
  ASSERT_TRUE(writer->write(half_second).has_value());
  // Two writes of 4000 samples make one second at 8000 Hz, and 8000 * 4 = 32000 bytes.
  EXPECT_EQ(u32_at(media_testing::read_bytes(path), 64), 32000u) << "after a second of samples";
  ASSERT_TRUE(writer->write(half_second).has_value());

  // As if the program ended here: the file reads up to the last update.
  auto reader = audio::WavReader::open(path);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  // 12000 samples were written, but the sizes last changed at 8000, so the final half second is
  // not seen.
  EXPECT_EQ(reader->sample_count(), 8000u);
}

TEST(FloatWavWriter, ClosingWithoutFinalizingStillFillsInTheSizes) {
  testing_support::TempDir temp;
  const fs::path path = temp / "dropped.wav";
  {
    // The inner block ends the writer's life without finalize(), so the sizes checked below come
    // from its destructor. Ten samples give 40 data bytes and a RIFF size of 68 + 40 - 8 = 100.
    auto writer = FloatWavWriter::create(path, 48000, WavCreation::New);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write(std::vector<float>(10, 0.1f)).has_value());
  }
  const std::string bytes = media_testing::read_bytes(path);
  EXPECT_EQ(u32_at(bytes, 64), 40u);
  EXPECT_EQ(u32_at(bytes, 4), 100u);
}

TEST(FloatWavWriter, NeverWritesThroughASymbolicLinkAndOnlyReplacesWhenAsked) {
  testing_support::TempDir temp;
  const fs::path target = temp / "precious.txt";
  testing_support::write_text(target, "keep me");
  fs::create_symlink(target, temp / "link.wav");
  testing_support::write_text(temp / "taken.wav", "old");

  // A link is refused in both modes, so asking to replace does not allow writing to the file it
  // points to.
  EXPECT_FALSE(FloatWavWriter::create(temp / "link.wav", 16000, WavCreation::New).has_value());
  EXPECT_FALSE(FloatWavWriter::create(temp / "link.wav", 16000, WavCreation::Replace).has_value());
  EXPECT_EQ(testing_support::read_text(target), "keep me");

  const auto taken = FloatWavWriter::create(temp / "taken.wav", 16000, WavCreation::New);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "File exists (os error 17)");
  EXPECT_EQ(testing_support::read_text(temp / "taken.wav"), "old");

  auto replaced = FloatWavWriter::create(temp / "taken.wav", 16000, WavCreation::Replace);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  ASSERT_TRUE(replaced->finalize().has_value());
  // No samples were written, so the file is the header alone and the old text is gone.
  EXPECT_EQ(fs::file_size(temp / "taken.wav"), FloatWavWriter::kHeaderBytes);
}

}  // namespace
