// The decode helper's WAV writer: a header a strict reader accepts, a size limit that stops
// before the 32-bit size fields could wrap, and a partial file left intact by a failed decode.
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/wav_reader.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using decode_helper::WavWriter;
using testing_support::TempDir;

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(DecodeHelperWavWriter, WritesAHeaderWhoseSizesMatchTheSamples) {
  TempDir folder;
  auto writer = WavWriter::create((folder / "out.wav").string(), 48000, 2);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 100};
  ASSERT_TRUE(writer->write(samples.data(), samples.size()).has_value());
  ASSERT_TRUE(writer->finish().has_value());

  const std::string bytes = media_testing::read_bytes(folder / "out.wav");
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(u32_at(bytes, 40), 12u);
  auto reader = audio::WavReader::open(folder / "out.wav");
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->format().sample_rate, 48000u);
  EXPECT_EQ(reader->format().channels, 2);
  auto read = reader->read_all_samples();
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), samples.size());
  EXPECT_FLOAT_EQ((*read)[3], 1.0f);
  EXPECT_FLOAT_EQ((*read)[4], -32768.0f / 32767.0f);
}

TEST(DecodeHelperWavWriter, RefusesABlockThatWouldPassTheSizeLimitAndKeepsAValidFile) {
  TempDir folder;
  // A limit of 10 sample bytes stands in for the 4 GiB of a real file.
  auto writer = WavWriter::create((folder / "out.wav").string(), 16000, 1, 10);
  ASSERT_TRUE(writer.has_value());
  const std::vector<std::int16_t> block(4, 7);
  ASSERT_TRUE(writer->write(block.data(), block.size()).has_value());
  auto refused = writer->write(block.data(), block.size());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "audio would exceed the 4 GiB WAV size limit");
  EXPECT_EQ(writer->data_bytes(), 8u) << "nothing of the refused block was written";
  ASSERT_TRUE(writer->finish().has_value());
  EXPECT_EQ(u32_at(media_testing::read_bytes(folder / "out.wav"), 40), 8u);
}

TEST(DecodeHelperWavWriter, AWriterLeftUnfinishedStillFlushesItsHeaderAndSamples) {
  // A decode that fails half-way drops the writer without finish(): what was written must reach
  // the file as written (header with placeholder sizes, then the samples), not from freed memory.
  TempDir folder;
  const std::vector<std::int16_t> samples{1, -2, 3, -4, 5, -6};
  {
    auto writer = WavWriter::create((folder / "out.wav").string(), 16000, 1);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->write(samples.data(), samples.size()).has_value());
  }
  const std::string bytes = media_testing::read_bytes(folder / "out.wav");
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(u32_at(bytes, 40), 0u) << "the sizes are only filled in by finish()";
  EXPECT_EQ(bytes.substr(44), std::string(reinterpret_cast<const char*>(samples.data()), 12));
}

TEST(DecodeHelperWavWriter, TheRealLimitKeepsTheRiffSizeWithin32Bits) {
  EXPECT_EQ(36 + WavWriter::kMaxDataBytes, 0xFFFFFFFFull);
}

}  // namespace
