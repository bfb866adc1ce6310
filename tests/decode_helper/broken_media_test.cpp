// Broken media never crashes or hangs the decode helper: it decodes what it can (exit 0, a valid
// WAV) or exits 1 with exactly one line, and never prints to standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "audio/wav_reader.h"
#include "helper_runner.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using decode_helper_testing::decode;
using testing_support::TempDir;

// Checks the helper's promise for one run; `what` names the input in failures.
void expect_clean_outcome(const common::ProcessOutput& run, const fs::path& output, const std::string& what) {
  SCOPED_TRACE(what);
  // Stops here when the exit code is neither 0 nor 1. An empty exit_code equals neither of them,
  // so the dereference below is reached only when there is a value.
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1)
      << "exit " << common::exit_status_text(run) << " (124 is a hang), stderr: " << run.standard_error;
  EXPECT_EQ(run.standard_output, "");
  if (*run.exit_code == 1) {
    // Needed before the newline check: for an empty text, size() - 1 wraps round to the value of
    // npos, and the two sides would match.
    ASSERT_FALSE(run.standard_error.empty());
    // The first newline has to be the last byte, so both a second line and a line without its
    // newline fail.
    EXPECT_EQ(run.standard_error.find('\n'), run.standard_error.size() - 1) << "exactly one line";
  } else {
    EXPECT_EQ(run.standard_error, "");
    auto reader = audio::WavReader::open(output);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // Reading to the end shows that the samples can be read as well as the header. How many there
    // are is left open, since damaged input may yield few.
    EXPECT_TRUE(reader->read_all_samples().has_value());
  }
}

class DecodeHelperBrokenMedia : public ::testing::Test {
 protected:
  // Short seeds keep each fuzz round quick.
  static fs::path seed(const std::string& extension) {
    return media_testing::shared_fixture("seed-1s." + extension, [&](const fs::path& path) {
      media_testing::make_tone(path, 440, 1.0, media_testing::audio_codec_for(extension));
    });
  }
  TempDir scratch_;
};

TEST_F(DecodeHelperBrokenMedia, RandomBytesFailWithOneLine) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const std::string extension : {"m4a", "mov", "mp3", "wav", "bin"}) {
    std::string bytes(20000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    const fs::path input = scratch_ / ("random." + extension);
    media_testing::write_bytes(input, bytes);
    const auto run = decode(input, scratch_ / "out.wav");
    expect_clean_outcome(run, scratch_ / "out.wav", input.filename().string());
  }
}

TEST_F(DecodeHelperBrokenMedia, EmptyAndTruncatedFilesEndCleanly) {
  const fs::path empty = scratch_ / "empty.m4a";
  media_testing::write_bytes(empty, "");
  const auto empty_run = decode(empty, scratch_ / "out.wav");
  // With no bytes there is nothing to decode, so failure is required here, while the cut files
  // below may end either way.
  EXPECT_EQ(empty_run.exit_code, 1);
  expect_clean_outcome(empty_run, scratch_ / "out.wav", "empty");

  for (const std::string extension : {"m4a", "mp3", "wav", "flac", "webm"}) {
    const std::string whole = media_testing::read_bytes(seed(extension));
    // A file of 10000 bytes is cut to 200, 5000 and 9700 bytes: barely the start, half of it, and
    // all but the tail.
    for (const double kept : {0.02, 0.5, 0.97}) {
      const fs::path input = scratch_ / ("cut." + extension);
      media_testing::write_bytes(input, whole.substr(0, static_cast<std::size_t>(whole.size() * kept)));
      expect_clean_outcome(decode(input, scratch_ / "out.wav"), scratch_ / "out.wav",
                           extension + " cut to " + std::to_string(kept));
    }
  }
}

TEST_F(DecodeHelperBrokenMedia, UndecodableSoundAfterTheOutputExistsLeavesAnIntactHeaderOnlyWav) {
  // The container and its decoder open, so the output is created; then every packet fails.
  std::string bytes = media_testing::read_bytes(seed("m4a"));
  // An MP4 box starts with a four-byte size followed by its four-byte type, so the size of the
  // media data box lies just before the position found here.
  const std::size_t type_at = bytes.find("mdat");
  ASSERT_TRUE(type_at != std::string::npos && type_at >= 4);
  std::uint32_t box_size = 0;  // big-endian, counting the size and type fields
  // Takes the highest byte first and shifts it up as the others follow: 00 00 12 34 becomes
  // 0x1234.
  for (std::size_t i = type_at - 4; i < type_at; ++i) box_size = (box_size << 8) | static_cast<unsigned char>(bytes[i]);
  // The box begins at type_at - 4 and must end inside the string, or the fill below would write
  // past its end.
  ASSERT_LE(type_at - 4 + box_size, bytes.size());
  // Clears the payload alone. It begins after the four type bytes and is eight bytes shorter than
  // the box, so a box of 1000 bytes has 992 cleared. The size and type fields stay as they were,
  // which lets the container still open.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(type_at + 4), box_size - 8, '\0');
  const fs::path input = scratch_ / "silenced.m4a";
  media_testing::write_bytes(input, bytes);
  const fs::path output = scratch_ / "out.wav";

  const auto run = decode(input, output);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error, "Invalid data found when processing input\n");
  EXPECT_EQ(run.standard_output, "");
  const std::string written = media_testing::read_bytes(output);
  ASSERT_EQ(written.size(), 44u) << "the header and nothing else";
  EXPECT_EQ(written.substr(0, 4), "RIFF");
  auto reader = audio::WavReader::open(output);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(reader->sample_count(), 0u);
}

TEST_F(DecodeHelperBrokenMedia, MutatedFilesNeverCrashOrHang) {
  // A bounded fuzz run: each round flips a handful of bytes (the header most often) of a good file.
  std::mt19937 random(20261217);
  const std::vector<std::string> extensions{"m4a", "mp3", "wav", "flac", "webm"};
  for (int round = 0; round < 60; ++round) {
    // Goes through the five extensions in turn, so 60 rounds give each of them 12.
    const std::string& extension = extensions[round % extensions.size()];
    std::string bytes = media_testing::read_bytes(seed(extension));
    // The remainder is 0 to 15, so a round makes 1 to 16 changes.
    const int flips = 1 + static_cast<int>(random() % 16);
    for (int flip = 0; flip < flips; ++flip) {
      // About half of the changes fall in the first 256 bytes, or in the whole file if it is
      // shorter. The span is the divisor below, so the seed file must not be empty.
      const std::size_t span = random() % 2 == 0 ? std::min<std::size_t>(bytes.size(), 256) : bytes.size();
      // The new byte may equal the old one, so a single change can leave the file as it was.
      bytes[random() % span] = static_cast<char>(random());
    }
    const fs::path input = scratch_ / ("mutated-" + std::to_string(round) + "." + extension);
    media_testing::write_bytes(input, bytes);
    expect_clean_outcome(decode(input, scratch_ / "out.wav"), scratch_ / "out.wav", input.filename().string());
    fs::remove(input);
  }
}

}  // namespace
