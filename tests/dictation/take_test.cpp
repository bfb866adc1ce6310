/*
 * Checks the bytes of the WAV file that a take is written to: the header fields, the limiting of
 * samples, and what stays on disk when writing breaks off. Each test works in its own temporary
 * folder. The first two read the file back and pick header numbers out with u32_at, whereas the
 * last looks at the error text alone.
 */
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

#include "dictation/take_file.h"
#include "support/temp_dir.h"

namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  // memcpy reads at any offset regardless of alignment; WAV numbers are little-endian, so the
  // result is right on a little-endian host.
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

TEST(TakeFile, IsAMonoFloatWavWithItsSamplesLimitedToOneAndNanKept) {
  testing_support::TempDir folder;
  const auto path = folder / "dictation-1.wav";
  testing_support::write_text(path, "an older file of that name");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // -32768/32767 is about -1.00003, just past the limit, so it must come out as exactly -1.
  const std::vector<float> samples = {-32768.0f / 32767.0f, 0.25f, 2.0f, nan};
  const auto file = dictation::write_take_file(path, samples, 44100);
  ASSERT_TRUE(file) << file.error();
  const std::string bytes = testing_support::read_text(path);
  // The header is 12 bytes for RIFF and WAVE, 8 + 40 for the fmt chunk and 8 for the head of the
  // data chunk; four 4-byte samples add 16.
  ASSERT_EQ(bytes.size(), 68u + 16u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(bytes, 16), 40u);               // fmt chunk
  EXPECT_EQ(u32_at(bytes, 20) & 0xFFFF, 0xFFFEu);  // extensible
  EXPECT_EQ(u32_at(bytes, 20) >> 16, 1u);          // one channel
  EXPECT_EQ(u32_at(bytes, 24), 44100u);            // sample rate
  EXPECT_EQ(u32_at(bytes, 28), 4u * 44100u);       // byte rate
  EXPECT_EQ(u32_at(bytes, 40), 1u);                // channel mask: front left
  EXPECT_EQ(bytes.substr(60, 4), "data");
  EXPECT_EQ(u32_at(bytes, 64), 16u);
  float written[4];
  std::memcpy(written, bytes.data() + 68, sizeof written);
  EXPECT_EQ(written[0], -1.0f);
  EXPECT_EQ(written[1], 0.25f);
  EXPECT_EQ(written[2], 1.0f);
  EXPECT_TRUE(std::isnan(written[3]));
}

TEST(TakeFile, AWriteThatRunsOutOfRoomKeepsTheWholeSecondsWrittenBeforeIt) {
  testing_support::TempDir folder;
  const auto path = folder / "dictation-2.wav";
  constexpr std::uint32_t kRate = 16000;
  constexpr std::uint32_t kSecondBytes = kRate * 4;
  // A file-size limit stands in for a full disk. It is set in a child process, so that nothing else
  // the tests write is limited; the third second runs into it half-way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit the kernel sends SIGXFSZ, which would kill the child; with it ignored, the
    // write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // 68 + 128000 + 32000 = 160068 bytes: the header, two seconds and half of the third.
    const rlimit limit{68 + 2 * kSecondBytes + kSecondBytes / 2, 68 + 2 * kSecondBytes + kSecondBytes / 2};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const auto written = dictation::write_take_file(path, std::vector<float>(4 * kRate, 0.25f), kRate);
    ::_exit(!written && written.error().starts_with("wav write: ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as a full disk does";
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::string bytes = testing_support::read_text(path);
  // The header must count the two whole seconds, 128000 bytes, and not the half second after them.
  // The RIFF size leaves out its own first 8 bytes: 60 + 128000 = 128060.
  EXPECT_EQ(u32_at(bytes, 64), 2 * kSecondBytes);
  EXPECT_EQ(u32_at(bytes, 4), 60 + 2 * kSecondBytes);
}

TEST(TakeFile, AFailedCreateSaysSo) {
  testing_support::TempDir folder;
  const auto refused = dictation::write_take_file(folder / "missing" / "dictation-3.wav", {}, 16000);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("wav create: ")) << refused.error();
}

}  // namespace
