// decode_to_mono_16k with stand-in programs: every way a child can fail, odd outputs, outputs too
// large for a pipe, and the exact arguments each program gets.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/decode.h"
#include "audio/media_tools.h"
#include "common/scoped_temp_file.h"
#include "fake_tools.h"
#include "media_support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using audio_testing::ToolFolder;

constexpr const char* kHelper = "murmelo-decode-helper";

// Shell lines that find the value after "--output" in the arguments.
const std::string kFindOutput =
    R"(out=""; prev=""; for a in "$@"; do [ "$prev" = "--output" ] && out="$a"; prev="$a"; done)";

// Builds a whole WAV file in memory with a 16-byte fmt chunk and a fixed rate of 16000 Hz. The
// caller picks the format tag, channels and bit depth, and `data` must already hold samples of
// that shape, because nothing here checks it.
std::string wav_bytes(std::uint16_t format_tag, std::uint16_t channels, std::uint16_t bits, const std::string& data) {
  auto put16 = [](std::string& out, std::uint32_t value) {
    out.append({static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)});
  };
  // The low half goes out before the high half, and put16 does the same with its two bytes, so the
  // value ends up little-endian as RIFF requires: 16000 (0x3E80) becomes 80 3E 00 00.
  auto put32 = [&](std::string& out, std::uint32_t value) { put16(out, value & 0xFFFF), put16(out, value >> 16); };
  std::string fmt;
  put16(fmt, format_tag), put16(fmt, channels), put32(fmt, 16000);
  // Bytes per frame, from which the byte rate follows: two channels of 16 bits give 2 * 16 / 8 =
  // 4, and 16000 * 4 = 64000.
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  put32(fmt, 16000u * block), put16(fmt, block), put16(fmt, bits);
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8 leading bytes. It counts "WAVE" (4), the fmt chunk (8 + 16)
  // and the data chunk (8 + data), so 4 bytes of samples give 40 in a file of 48 bytes.
  put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  out += "WAVEfmt ";
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out += fmt + "data";
  put32(out, static_cast<std::uint32_t>(data.size()));
  return out + data;
}

class DecodeWithStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    media_ = tools_.temp() / "talk.m4a";
    media_testing::write_bytes(media_, "not really a movie");
    other_ = tools_.temp() / "talk.mp3";
    media_testing::write_bytes(other_, "not really an mp3");
  }

  // A helper that copies `wav` to its output.
  void helper_writing(const std::string& wav) {
    const fs::path prepared = tools_.temp() / "prepared.wav";
    media_testing::write_bytes(prepared, wav);
    // The run is logged first, so runs() sees the arguments, and kFindOutput then leaves in $out
    // the path that cp writes to.
    tools_.script(kHelper, tools_.log_run(kHelper) + "\n" + kFindOutput + "\ncp '" + prepared.string() + "' \"$out\"");
  }

  common::Result<std::vector<float>> decode_helper_route() { return audio::decode_to_mono_16k(media_.string()); }
  common::Result<std::vector<float>> decode_ffmpeg_route() { return audio::decode_to_mono_16k(other_.string()); }

  ToolFolder tools_;
  fs::path media_;
  fs::path other_;
};

TEST_F(DecodeWithStandIns, HelperFailuresBecomeOneMessageAndLeaveNoFile) {
  struct Case {
    std::string body;
    std::string message;
  };
  // The cases pin which text wins: standard error, then standard output, then the exit status or
  // signal. The chosen text is trimmed. A helper that exits with 0 still fails when it wrote no
  // file or an empty one.
  const std::vector<Case> cases{
      {"exit 2", "native decode failed: exited with status 2"},
      {"kill -9 $$", "native decode failed: exited with signal 9"},
      {"echo 'No audio track was found in this media file.' >&2; exit 1",
       "native decode failed: No audio track was found in this media file."},
      {"echo '  only on stdout  '; exit 1", "native decode failed: only on stdout"},
      {kFindOutput + "; echo partial > \"$out\"; echo 'died half way' >&2; exit 1",
       "native decode failed: died half way"},
      {"exit 0", "native decode output was empty"},
      {kFindOutput + "; : > \"$out\"; exit 0", "native decode output was empty"},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.body);
    tools_.script(kHelper, failure.body);
    const auto decoded = decode_helper_route();
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), failure.message);
    // Every case decodes the same media file, so a leftover such as the one holding "partial"
    // could also be taken for a cached decode by a later case.
    EXPECT_TRUE(tools_.files_in("native-decodes").empty()) << "nothing stays at or beside the cache path";
  }
}

TEST_F(DecodeWithStandIns, AMissingHelperCannotBeStarted) {
  const auto decoded = decode_helper_route();
  ASSERT_FALSE(decoded.has_value());
  // The program folder is empty here because no script was written. The prefix differs from
  // "native decode failed: ", which keeps a helper that never started apart from one that ran and
  // failed.
  EXPECT_EQ(decoded.error(), "run native decode helper: No such file or directory (os error 2)");
}

TEST_F(DecodeWithStandIns, LargeOutputOnBothStreamsAtOnceDoesNotBlockTheRun) {
  // Two megabytes on standard error before anything on standard output: a runner that read one
  // stream to its end first would wait for ever.
  tools_.script(
      kHelper,
      "head -c 2097152 /dev/zero | tr '\\0' e >&2; head -c 2097152 /dev/zero | tr '\\0' o; echo ' last' >&2; exit 1");
  const auto decoded = decode_helper_route();
  ASSERT_FALSE(decoded.has_value());
  // The message is the prefix, 2097152 times "e" and the 5 characters of " last"; the newline that
  // echo adds is trimmed. The "o" bytes from standard output must not appear, as standard error is
  // not empty.
  EXPECT_EQ(decoded.error().size(), std::string("native decode failed: ").size() + 2097152 + 5);
  EXPECT_TRUE(decoded.error().ends_with("e last"));
}

TEST_F(DecodeWithStandIns, GivesTheHelperItsFourOptionsAndATemporaryNameBesideTheCacheFile) {
  std::string pcm;
  // The length is passed because the bytes contain zeros, at which a plain C string would end.
  // They are two little-endian samples, 0x4000 (16384) and 0xC000 (-16384).
  pcm.append("\x00\x40\x00\xc0", 4);
  helper_writing(wav_bytes(1, 1, 16, pcm));
  auto decoded = decode_helper_route();
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const auto runs = tools_.runs(kHelper);
  ASSERT_EQ(runs.size(), 1u);
  const auto cached = tools_.files_in("native-decodes");
  ASSERT_EQ(cached.size(), 1u);
  // The helper gets the already opened media as descriptor 3 instead of its path. Its output goes
  // straight into the cache folder, but under a temporary name.
  const std::string prefix = "--input /proc/self/fd/3 --output " + tools_.folder("native-decodes").string() + "/";
  const std::string suffix = " --sample-rate 16000 --channels 1";
  ASSERT_TRUE(runs[0].starts_with(prefix)) << runs[0];
  ASSERT_TRUE(runs[0].ends_with(suffix)) << runs[0];
  // Cutting off the known start and end leaves the file name alone. Since the folder holds a
  // single file after the run, the temporary one has not stayed beside the cached one.
  const std::string temp_name = runs[0].substr(prefix.size(), runs[0].size() - prefix.size() - suffix.size());
  EXPECT_TRUE(common::is_temp_sibling_name(temp_name)) << temp_name;
  EXPECT_TRUE(temp_name.ends_with(".wav")) << temp_name;
}

TEST_F(DecodeWithStandIns, ReadsWhateverSampleFormatTheCachedWavHolds) {
  struct Case {
    std::string wav;
    std::vector<float> samples;
  };
  float floats[2] = {0.75f, -2.0f};
  std::string float_data(8, '\0');
  std::memcpy(float_data.data(), floats, 8);
  // Integers are divided by the largest positive value, so 0x7FFF gives exactly 1.0 and 0x8000
  // lands just below -1.0. Floats pass through unlimited, as -2.0 shows. The two-channel file is
  // not mixed down: its four samples come back in stored order, because the helper was already
  // asked for one channel.
  const std::vector<Case> cases{
      {wav_bytes(1, 1, 16, std::string("\xff\x7f\x00\x80", 4)), {1.0f, -32768.0f / 32767.0f}},
      {wav_bytes(1, 1, 24, std::string("\x00\x00\x40\xff\xff\xff", 6)), {4194304.0f / 8388607.0f, -1.0f / 8388607.0f}},
      {wav_bytes(3, 1, 32, float_data), {0.75f, -2.0f}},
      {wav_bytes(1, 2, 16, std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8)),
       {1 / 32767.0f, 2 / 32767.0f, 3 / 32767.0f, 4 / 32767.0f}},
  };
  for (const auto& sample_case : cases) {
    helper_writing(sample_case.wav);
    // The media file is the same in each round, so without this the decode would answer from the
    // previous round's cached WAV and the new script would not run.
    fs::remove_all(tools_.folder("native-decodes"));
    auto decoded = decode_helper_route();
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, sample_case.samples);
  }
}

TEST_F(DecodeWithStandIns, ACacheFileThatIsNoWavOrHoldsNoSamplesFails) {
  helper_writing("this is not a wav file");
  auto not_wav = decode_helper_route();
  ASSERT_FALSE(not_wav.has_value());
  EXPECT_EQ(not_wav.error(), "open wav: not a RIFF WAVE file");

  // Clears whatever the first decode cached for the same media file, so that the next script is
  // the one that answers.
  fs::remove_all(tools_.folder("native-decodes"));
  helper_writing(wav_bytes(1, 1, 16, ""));
  auto silent = decode_helper_route();
  ASSERT_FALSE(silent.has_value());
  // A header without samples is 44 bytes long, so it passes the check for empty output and is
  // caught only once the samples are read.
  EXPECT_EQ(silent.error(), "decoded wav produced zero samples");
}

TEST_F(DecodeWithStandIns, FfmpegOutputMustBeWholeFloats) {
  struct Case {
    std::string body;
    std::string message;
  };
  // Here standard output carries samples, so it is not used as error text: with nothing on
  // standard error the message simply ends after "stderr: ". The exit status counts before the
  // data, as "abcd" would be one whole float and still fails with status 1.
  const std::vector<Case> cases{
      {"printf 'abcdef'", "ffmpeg produced 6 bytes, not a multiple of 4 (f32)"},
      {"exit 0", "ffmpeg produced zero samples"},
      {"echo '  bad input  ' >&2; exit 3", "ffmpeg exited with status 3. stderr: bad input"},
      {"printf 'abcd'; exit 1", "ffmpeg exited with status 1. stderr: "},
      {"kill -9 $$", "ffmpeg exited with signal 9. stderr: "},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.body);
    tools_.script("ffmpeg", failure.body);
    const auto decoded = decode_ffmpeg_route();
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), failure.message);
  }
}

TEST_F(DecodeWithStandIns, TakesFfmpegsRawFloatsAsTheyAreEvenWithMuchOnStandardError) {
  // 3 MiB of samples (0.5f = 00 00 00 3f) after 1 MiB of warnings.
  tools_.script("ffmpeg", tools_.log_run("ffmpeg") +
                              "\nhead -c 1048576 /dev/zero | tr '\\0' w >&2\n"
                              "head -c 786432 /dev/zero | tr '\\0' '\\1' | sed 's/\\x01/\\x00\\x00\\x00\\x3f/g'\n");
  auto decoded = decode_ffmpeg_route();
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // The script makes 786432 bytes of value 1 and sed turns each into the four bytes of 0.5f, so
  // there is one sample for each source byte.
  ASSERT_EQ(decoded->size(), 786432u);
  EXPECT_EQ(decoded->front(), 0.5f);
  EXPECT_EQ(decoded->back(), 0.5f);
  EXPECT_EQ(tools_.runs("ffmpeg").at(0),
            "-hide_banner -loglevel error -i /proc/self/fd/3 -f f32le -ac 1 -ar 16000 -acodec pcm_f32le -");
  EXPECT_TRUE(tools_.files_in("native-decodes").empty()) << "the ffmpeg route caches nothing";
}

TEST_F(DecodeWithStandIns, EveryProgramReadsTheFileThatWasOpenedNeverThePath) {
  // Each stand-in copies what it reads at its input; the path names another file by then.
  const fs::path swapped = tools_.temp() / "swapped";
  // The rename happens before the input is read. It changes only what the path names; the
  // descriptor still refers to the file opened earlier. The loop ends with an assignment, so the
  // script exits with 0 even when its last argument is not the input.
  tools_.script("ffmpeg", tools_.log_run("ffmpeg") + "\nmv '" + swapped.string() + "' '" + other_.string() +
                              "'\nfor a; do [ \"$prev\" = -i ] && cat \"$a\"; prev=\"$a\"; done");
  media_testing::write_bytes(other_, std::string("\0\0\0\x3f", 4));     // 0.5f, the file opened
  media_testing::write_bytes(swapped, std::string("\0\0\x80\xbf", 4));  // -1.0f, what the path names later
  const auto decoded = decode_ffmpeg_route();
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // A result of -1.0f would mean that the program had opened the path again.
  EXPECT_EQ(*decoded, std::vector<float>{0.5f});
}

TEST_F(DecodeWithStandIns, RelativePathsAreRefusedBeforeAnyProgramRuns) {
  tools_.script("ffmpeg", tools_.log_run("ffmpeg") + "\nprintf 'abcd'");
  // The first two would read as an option and as a network address if they reached a command line.
  // The last one covers the extension that goes to the helper.
  for (const std::string path : {"-codec.mp3", "https://example.invalid/a.mp3", "rel/talk.mp3", "talk.m4a"}) {
    const auto decoded = audio::decode_to_mono_16k(path);
    ASSERT_FALSE(decoded.has_value()) << path;
    EXPECT_EQ(decoded.error(), "path must be an absolute path") << path;
  }
  EXPECT_TRUE(tools_.runs("ffmpeg").empty());
  EXPECT_TRUE(tools_.runs(kHelper).empty());
}

TEST_F(DecodeWithStandIns, ACancelledToolRunEndsWithTheBareCancelledText) {
  // Callers compare the error to the cancellation text, so no context may be put in front of it.
  tools_.script(kHelper, "exec sleep 30");
  tools_.script("ffmpeg", "exec sleep 30");
  // The flag is set before either run starts, so both should end at once and not after the 30
  // seconds of sleep.
  const common::CancelFlag cancel = std::make_shared<std::atomic<bool>>(true);
  const auto media = audio::open_media(media_.string());
  const auto other = audio::open_media(other_.string());
  ASSERT_TRUE(media && other);
  const auto helper_run = audio::run_native_decode_to_file(*media, tools_.temp() / "out.wav", 16000, 1, cancel);
  ASSERT_FALSE(helper_run.has_value());
  EXPECT_EQ(helper_run.error(), common::kCancelledText);
  const auto ffmpeg_run = audio::run_ffmpeg(
      *other, [](std::string_view) {}, cancel);
  ASSERT_FALSE(ffmpeg_run.has_value());
  EXPECT_EQ(ffmpeg_run.error(), common::kCancelledText);
}

TEST_F(DecodeWithStandIns, AMissingFfmpegCannotBeStarted) {
  const auto decoded = decode_ffmpeg_route();
  ASSERT_FALSE(decoded.has_value());
  // The media file does exist, so error 2 is about the program. The "ffmpeg spawn: " prefix tells
  // it from a missing input file, which gives the same system text bare.
  EXPECT_EQ(decoded.error(), "ffmpeg spawn: No such file or directory (os error 2)");
}

}  // namespace
