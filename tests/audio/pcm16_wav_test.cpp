// The 16-bit WAV file made for helper programs: exact header bytes, the sample conversion, a private
// file that is always removed, and the 32-bit size limit refused instead of wrapped.
#include "audio/pcm16_wav.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/wav_reader.h"
#include "support/temp_dir.h"

namespace {

using audio::Pcm16Wav;
using audio::Pcm16WavTarget;
using testing_support::TempDir;

std::string read_bytes(const std::filesystem::path& path) { return testing_support::read_text(path); }

// Low byte first: 32767 is 0x7FFF and becomes FF 7F. le32 builds on this with the low half first,
// so 42 becomes 2A 00 00 00.
std::string le16(std::uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

// The limit defaults to the real one; a test that wants to reach it passes a small number instead
// of writing gigabytes.
Pcm16Wav create_in(const TempDir& folder, std::uint64_t max_data_bytes = common::wav::kMaxDataBytes) {
  auto wav = Pcm16Wav::create(Pcm16WavTarget{folder.path(), "test-", 16000, max_data_bytes});
  EXPECT_TRUE(wav.has_value()) << wav.error();
  return std::move(*wav);
}

TEST(Pcm16Wav, WritesTheExactHeaderAndLittleEndianSamples) {
  TempDir folder;
  Pcm16Wav wav = create_in(folder);
  const std::vector<float> samples{0.0f, 1.0f, -1.0f};
  ASSERT_TRUE(wav.append(samples).has_value());
  ASSERT_TRUE(wav.finish().has_value());

  // Three samples of 2 bytes make 6 data bytes. The RIFF size counts what follows its own field,
  // 36 header bytes plus 6, and the byte rate is 16000 samples times 2 bytes, 32000.
  const std::string expected = "RIFF" + le32(36 + 6) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) +
                               le32(32000) + le16(2) + le16(16) + "data" + le32(6) + le16(0) + le16(32767) +
                               le16(static_cast<std::uint16_t>(-32767));
  EXPECT_EQ(read_bytes(wav.path()), expected);

  // The project's own reader must accept the file too, so writer and reader agree on the format.
  auto reader = audio::WavReader::open(wav.path());
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(reader->format().sample_rate, 16000u);
  EXPECT_EQ(reader->format().channels, 1);
}

// The scale is 32767 on both sides, so -1.0 gives -32767 and -32768 does not occur in these cases.
// Values beyond full scale, infinities included, are clamped to the same two ends.
TEST(Pcm16Wav, ConvertsSamplesWithHalvesAwayFromZeroAndNanAsSilence) {
  const float infinity = std::numeric_limits<float>::infinity();
  const struct {
    float sample;
    std::int16_t expected;
  } cases[] = {
      {0.0f, 0},
      {1.0f, 32767},
      {-1.0f, -32767},
      {0.5f, 16384},  // 16383.5
      {-0.5f, -16384},
      {1.5f / 32767.0f, 2},  // 1.5 away from zero
      {-1.5f / 32767.0f, -2},
      {0.4f / 32767.0f, 0},
      {3.0f, 32767},
      {-3.0f, -32767},
      {infinity, 32767},
      {-infinity, -32767},
      {std::nanf(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(audio::to_pcm16(c.sample), c.expected) << c.sample;
}

TEST(Pcm16Wav, MakesAPrivateFileUnderAFreshNameAndRemovesItWhenDropped) {
  TempDir folder;
  std::filesystem::path first_path;
  {
    // The inner block ends the life of both owners, so the checks after it see what their
    // destructors leave. The path is copied out first because the owner is gone by then.
    Pcm16Wav first = create_in(folder);
    Pcm16Wav second = create_in(folder);
    first_path = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), folder.path());
    EXPECT_TRUE(first.path().filename().string().starts_with("test-"));
    EXPECT_EQ(first.path().extension(), ".wav");
    struct stat info {};
    // lstat does not follow links, so this shows that the path itself is a regular file and not a
    // link to one.
    ASSERT_EQ(::lstat(first.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(first.append(std::vector<float>(100, 0.25f)).has_value());
    ASSERT_TRUE(first.finish().has_value());
    Pcm16Wav moved = std::move(first);
    EXPECT_TRUE(std::filesystem::exists(moved.path())) << "a moved-from owner leaves the file to the new one";
    // `second` is dropped unfinished: it goes too.
  }
  EXPECT_FALSE(std::filesystem::exists(first_path));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(Pcm16Wav, RefusesSamplesThatWouldPassTheSizeLimitAndKeepsAValidFile) {
  TempDir folder;
  // A limit of 11 sample bytes stands in for the 4 GiB of a real file (and is cut to whole samples).
  Pcm16Wav wav = create_in(folder, 11);
  // The limit of 11 is cut to 10 bytes, five samples. Four take 8; two more would make 12 and are
  // refused as a whole; one more makes exactly 10.
  ASSERT_TRUE(wav.append(std::vector<float>(4, 0.5f)).has_value());
  auto refused = wav.append(std::vector<float>(2, 0.5f));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "audio would exceed the 4 GiB WAV size limit");
  ASSERT_TRUE(wav.append(std::vector<float>(1, 0.5f)).has_value()) << "what fits is still taken";
  ASSERT_TRUE(wav.finish().has_value());
  const std::string bytes = read_bytes(wav.path());
  EXPECT_EQ(bytes.size(), 44u + 10u);
  // Offsets 4 and 40 hold the RIFF and data sizes. Both must count the accepted samples alone, or
  // a refused append would leave a header that promises missing data.
  EXPECT_EQ(bytes.substr(4, 4), le32(36 + 10));
  EXPECT_EQ(bytes.substr(40, 4), le32(10));
}

TEST(Pcm16Wav, TheRealLimitKeepsTheRiffSizeWithin32Bits) {
  // The RIFF size field counts 36 header bytes besides the samples, so the data limit lies 36
  // below the largest 32-bit number.
  EXPECT_EQ(36 + common::wav::kMaxDataBytes, 0xFFFFFFFFull);
  // Four bytes added at limit minus 2 would end 2 past it; added at limit minus 4 they end exactly
  // on it, which is still allowed.
  EXPECT_FALSE(common::wav::fits(common::wav::kMaxDataBytes - 2, 4, common::wav::kMaxDataBytes));
  EXPECT_TRUE(common::wav::fits(common::wav::kMaxDataBytes - 4, 4, common::wav::kMaxDataBytes));
}

TEST(Pcm16Wav, ReportsAFolderItCannotCreateInWithTheSystemText) {
  TempDir folder;
  // The folder is not made on demand: a missing parent is the caller's error and comes back as the
  // system's text.
  auto wav = Pcm16Wav::create(Pcm16WavTarget{folder / "missing", "test-"});
  ASSERT_FALSE(wav.has_value());
  EXPECT_EQ(wav.error(), "No such file or directory (os error 2)");
}

}  // namespace
