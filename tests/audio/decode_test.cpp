// decode_to_mono_16k against the real decode helper and ffmpeg: both routes, the decode cache,
// and what is heard in the result.
#include "audio/decode.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "fake_tools.h"
#include "media_support/media_fixtures.h"
#include "media_support/signal_checks.h"
#include "support/fifo.h"
#include "support/path_flipper.h"

namespace {

namespace fs = std::filesystem;
using audio_testing::ToolFolder;
using testing_support::TempDir;

using media_testing::kToneSeconds;
constexpr const char* kHelper = "murmelo-decode-helper";

class DecodeToMono16k : public ::testing::Test {
 protected:
  // Both programs are the real ones behind a logging wrapper, so a test can check the sound and
  // also count which program ran and how often.
  void SetUp() override {
    tools_.logged_real(kHelper);
    tools_.logged_real("ffmpeg");
  }

  // These files are shared with other tests, so a test that alters or renames one must work on
  // copy_of instead.
  static fs::path tone(const std::string& extension) { return media_testing::tone_440(extension); }

  // A private copy of a tone, for tests that change the file or its name.
  fs::path copy_of(const std::string& extension, const std::string& name) {
    const fs::path path = tools_.temp() / name;
    fs::copy_file(tone(extension), path, fs::copy_options::overwrite_existing);
    return path;
  }

  ToolFolder tools_;
};

TEST_F(DecodeToMono16k, DecodesEveryCommonContainerThroughItsRoute) {
  const std::vector<std::pair<std::string, bool>> files{{"m4a", true},   {"mov", true},  {"mp4", true},  {"aac", true},
                                                        {"aiff", true},  {"caf", true},  {"mp3", false}, {"wav", false},
                                                        {"flac", false}, {"mkv", false}, {"webm", false}};
  for (const auto& [extension, through_helper] : files) {
    SCOPED_TRACE(extension);
    // The logs grow through the whole loop, so each round compares against the counts taken just
    // before its decode.
    const std::size_t helper_runs = tools_.runs(kHelper).size();
    const std::size_t ffmpeg_runs = tools_.runs("ffmpeg").size();
    auto samples = audio::decode_to_mono_16k(tone(extension).string());
    ASSERT_TRUE(samples.has_value()) << samples.error();
    // One percent is 160 samples for each second of tone, which leaves room for what a lossy codec
    // adds or drops at the ends.
    EXPECT_NEAR(static_cast<double>(samples->size()), kToneSeconds * 16000, kToneSeconds * 16000 * 0.01);
    EXPECT_NEAR(media_testing::dominant_frequency(*samples, 16000), 440, 3);
    // Amplitude is checked apart from pitch because wrong scaling leaves the frequency intact. The
    // accepted range is 0.105 to 0.145.
    EXPECT_NEAR(media_testing::tone_amplitude(*samples, 16000, 440), 0.125, 0.02) << "full scale is 1.0";
    EXPECT_EQ(tools_.runs(kHelper).size() - helper_runs, through_helper ? 1u : 0u);
    EXPECT_EQ(tools_.runs("ffmpeg").size() - ffmpeg_runs, through_helper ? 0u : 1u);
  }
  EXPECT_EQ(tools_.files_in("native-decodes").size(), 6u) << "only the helper route caches";
}

TEST_F(DecodeToMono16k, DecodesSpeechToTheLengthSoxMeasuresOnBothRoutes) {
  const fs::path speech = media_testing::speech_wav();
  // The expected length comes from sox, which takes no part in the decode, so an error in either
  // route cannot hide in the reference.
  const double seconds = media_testing::sox_duration(speech);
  ASSERT_GT(seconds, 1.0);
  // The same speech is encoded to AAC so that both routes hear one recording. This encoding must
  // not show up in the ffmpeg run log, which is expected to hold a single run at the end.
  const fs::path m4a = media_testing::shared_fixture("speech.m4a", [&](const fs::path& path) {
    media_testing::run_ffmpeg({"-i", speech.string(), "-c:a", "aac", path.string()});
  });
  for (const fs::path& file : {m4a, speech}) {
    SCOPED_TRACE(file.filename().string());
    auto samples = audio::decode_to_mono_16k(file.string());
    ASSERT_TRUE(samples.has_value()) << samples.error();
    EXPECT_NEAR(static_cast<double>(samples->size()), seconds * 16000, seconds * 16000 * 0.01);
    EXPECT_GT(media_testing::rms(*samples), 0.02) << "speech is heard";
  }
  // One run each: speech.m4a goes through the helper and the WAV through ffmpeg.
  EXPECT_EQ(tools_.runs(kHelper).size(), 1u);
  EXPECT_EQ(tools_.runs("ffmpeg").size(), 1u);
}

TEST_F(DecodeToMono16k, DecodesAnUnchangedFileOnceAndReadsTheCacheAfterwards) {
  const fs::path file = copy_of("m4a", "talk.m4a");
  auto first = audio::decode_to_mono_16k(file.string());
  auto second = audio::decode_to_mono_16k(file.string());
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
  // Equal samples alone would not prove that the cache was used, since decoding twice gives them
  // too. The single helper run does.
  EXPECT_EQ(tools_.runs(kHelper).size(), 1u);
  const auto cached = tools_.files_in("native-decodes");
  ASSERT_EQ(cached.size(), 1u);
  // The name is a 16-character key followed by the 20 characters of the suffix, 36 in all.
  EXPECT_EQ(cached[0].size(), 16 + std::string(".decode.16k.mono.wav").size());
  EXPECT_TRUE(cached[0].ends_with(".decode.16k.mono.wav"));
}

TEST_F(DecodeToMono16k, ANewModificationTimeGivesANewCacheFileAndKeepsTheOld) {
  const fs::path file = copy_of("m4a", "talk.m4a");
  ASSERT_TRUE(audio::decode_to_mono_16k(file.string()).has_value());
  // The first entry is the access time, left as it is; the second sets the modification time to
  // 1800000000 seconds and 1 nanosecond. The contents stay the same, so only the time can cause
  // the second decode.
  const timespec later[2] = {{0, UTIME_OMIT}, {1800000000, 1}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  ASSERT_TRUE(audio::decode_to_mono_16k(file.string()).has_value());
  EXPECT_EQ(tools_.runs(kHelper).size(), 2u);
  // The entry for the earlier time is not removed, so a file that keeps changing adds one cache
  // file per decoded version.
  EXPECT_EQ(tools_.files_in("native-decodes").size(), 2u);
}

TEST_F(DecodeToMono16k, TwoPathTextsForOneFileAreTwoCacheEntries) {
  const fs::path file = copy_of("mov", "clip.mov");
  const fs::path link = tools_.temp() / "link.mov";
  fs::create_symlink(file, link);
  ASSERT_TRUE(audio::decode_to_mono_16k(file.string()).has_value());
  // The cache key follows the path as it was given, not the file a link leads to. The cost is a
  // second decode of the same sound.
  ASSERT_TRUE(audio::decode_to_mono_16k(link.string()).has_value());
  EXPECT_EQ(tools_.runs(kHelper).size(), 2u);
  EXPECT_EQ(tools_.files_in("native-decodes").size(), 2u);
}

TEST_F(DecodeToMono16k, AZeroByteCacheFileIsDecodedAgainAndReplaced) {
  const fs::path file = copy_of("m4a", "talk.m4a");
  ASSERT_TRUE(audio::decode_to_mono_16k(file.string()).has_value());
  const auto cached = tools_.folder("native-decodes") / tools_.files_in("native-decodes").at(0);
  // Cutting the cached file to nothing leaves its name in place, so this tells a check for
  // existence from a check for content. The media file is untouched and still maps to the same
  // cache name.
  fs::resize_file(cached, 0);
  auto again = audio::decode_to_mono_16k(file.string());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(tools_.runs(kHelper).size(), 2u);
  // A plain WAV header takes 44 bytes, so anything longer holds samples again.
  EXPECT_GT(fs::file_size(cached), 44u);
  EXPECT_EQ(tools_.files_in("native-decodes").size(), 1u);
}

TEST_F(DecodeToMono16k, SimultaneousDecodesOfOneFileLeaveOneCompleteCacheFile) {
  const fs::path file = copy_of("m4a", "talk.m4a");
  // Both vectors get their full size before the threads start, and each thread writes only to its
  // own index, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  std::vector<std::size_t> counts(3, 0);
  std::vector<std::string> errors(3);
  std::vector<std::thread> decodes;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    decodes.emplace_back([&, i] {
      auto samples = audio::decode_to_mono_16k(file.string());
      if (samples)
        counts[i] = samples->size();
      else
        errors[i] = samples.error();
    });
  }
  // The results are read only after every thread has ended. How many times the helper ran is left
  // open, since the decodes may overlap before a cache file exists.
  for (auto& decode : decodes) decode.join();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_NEAR(static_cast<double>(counts[i]), kToneSeconds * 16000, kToneSeconds * 16000 * 0.01);
  }
  EXPECT_EQ(tools_.files_in("native-decodes").size(), 1u) << "no temporary file is left behind";
}

TEST_F(DecodeToMono16k, AMissingFileFailsBeforeAnyProgramOnBothRoutes) {
  for (const char* name : {"gone.m4a", "gone.mp3"}) {
    const auto decoded = audio::decode_to_mono_16k((tools_.temp() / name).string());
    ASSERT_FALSE(decoded.has_value());
    // The text has no program prefix, unlike a program that could not be started, because opening
    // the input fails first.
    EXPECT_EQ(decoded.error(), "No such file or directory (os error 2)") << name;
  }
  EXPECT_TRUE(tools_.runs(kHelper).empty());
  EXPECT_TRUE(tools_.runs("ffmpeg").empty());
}

TEST_F(DecodeToMono16k, BrokenFilesFailWithTheProgramsOwnWords) {
  const fs::path junk_m4a = tools_.temp() / "junk.m4a";
  const fs::path junk_mkv = tools_.temp() / "junk.mkv";
  // The junk is not empty and the files exist, so the decode gets as far as starting the program,
  // and the program is what rejects the data.
  media_testing::write_bytes(junk_m4a, std::string(5000, '\x17'));
  media_testing::write_bytes(junk_mkv, std::string(5000, '\x17'));
  const auto helper_route = audio::decode_to_mono_16k(junk_m4a.string());
  ASSERT_FALSE(helper_route.has_value());
  EXPECT_EQ(helper_route.error(), "native decode failed: Invalid data found when processing input");
  EXPECT_TRUE(tools_.files_in("native-decodes").empty());
  const auto ffmpeg_route = audio::decode_to_mono_16k(junk_mkv.string());
  ASSERT_FALSE(ffmpeg_route.has_value());
  // ffmpeg is given /proc/self/fd/3 as its input, so its message has to be made to name the user's
  // path in place of that one.
  EXPECT_EQ(ffmpeg_route.error(),
            "ffmpeg exited with status 1. stderr: " + junk_mkv.string() + ": Invalid data found when processing input")
      << "ffmpeg's words name the file the user gave";
}

TEST_F(DecodeToMono16k, RefusesPathsTheSystemWouldMisread) {
  // The bytes FF and FE do not occur in valid UTF-8. The path is absolute, so this refusal is not
  // the one for relative paths.
  const auto not_utf8 = audio::decode_to_mono_16k(std::string("/tmp/\xff\xfe.m4a"));
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error(), "non-utf8 input path");
  // The explicit length keeps the leading zero byte. A system call would stop at that byte and
  // open the real .m4a, while a look at the extension would see .mp3.
  const auto with_nul = audio::decode_to_mono_16k(tone("m4a").string() + std::string("\0.mp3", 5));
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error(), "path contains a NUL byte");
  const auto relative = audio::decode_to_mono_16k("media/speech.wav");
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "path must be an absolute path");
}

// Another program turns the path into a FIFO and back while decodes run on both routes: each
// decode answers, with the tone or with "Not a file", and no program ever waits on the FIFO.
TEST_F(DecodeToMono16k, APathThatTurnsIntoAFifoNeverHoldsADecode) {
  for (const char* extension : {"wav", "m4a"}) {
    SCOPED_TRACE(extension);
    const testing_support::PathFlipper flipper(tools_.temp() / (std::string("race.") + extension),
                                               testing_support::read_text(tone(extension)));
    // Success and failure are folded into one string, so the flipper can compare each answer with
    // the texts it is told to accept.
    const auto decode = [&]() -> std::string {
      fs::remove_all(tools_.folder("native-decodes"));  // so that every call runs its program
      const auto samples = audio::decode_to_mono_16k(flipper.path().string());
      return samples ? "decoded" : samples.error();
    };
    // At least one decode has to succeed; otherwise a decoder that answered "Not a file" each time
    // would pass too.
    EXPECT_GT(flipper.successes(30, decode, "decoded", {"Not a file"}), 0u);
  }
}

TEST_F(DecodeToMono16k, RefusesWhatIsThereButIsNoRegularFileBeforeAnyProgramStarts) {
  // Opening a FIFO to read normally blocks until a writer appears, so a decoder that opened it the
  // plain way would hang instead of failing.
  const testing_support::Fifo wav_fifo(tools_.temp() / "pipe.wav");
  const testing_support::Fifo m4a_fifo(tools_.temp() / "pipe.m4a");
  fs::create_directories(tools_.temp() / "folder.mp3");
  // Each case needs a FIFO for the guard against hanging. The folder and /dev/zero have none of
  // their own and borrow the WAV one. /dev/zero would also feed a program without end if it were
  // let through.
  const struct {
    const testing_support::Fifo* fifo;
    fs::path path;
  } cases[] = {{&wav_fifo, wav_fifo.path()},
               {&m4a_fifo, m4a_fifo.path()},
               {&wav_fifo, tools_.temp() / "folder.mp3"},
               {&wav_fifo, "/dev/zero"}};
  for (const auto& c : cases) {
    const std::string outcome = testing_support::answer_without_hanging<std::string>(*c.fifo, [&] {
      const auto decoded = audio::decode_to_mono_16k(c.path.string());
      return decoded ? std::string("decoded") : decoded.error();
    });
    EXPECT_EQ(outcome, "Not a file") << c.path;
  }
  EXPECT_TRUE(tools_.runs(kHelper).empty());
  EXPECT_TRUE(tools_.runs("ffmpeg").empty());
}

TEST(DecodeRouteChoice, FollowsTheExtensionOfTheFinalComponent) {
  // Letter case is ignored and only the last extension counts, so a.mp3.m4a goes to the helper and
  // a.m4a.mp3 does not. A name that is just ".m4a" has no extension, a folder's extension does not
  // matter, and a stray byte after m4a makes it a different one. Relative paths are judged as
  // well, since the choice looks at the text alone.
  const std::vector<std::pair<std::string, bool>> cases{
      {"/m/a.m4a", true},      {"/m/A.M4A", true},     {"/m/clip.MOV", true},   {"/m/x.aac", true},
      {"/m/x.aif", true},      {"/m/x.AIFF", true},    {"/m/x.caf", true},      {"/m/x.mp4", true},
      {"/m/a.mp3", false},     {"/m/a.wav", false},    {"/m/a.flac", false},    {"/m/a.mkv", false},
      {"/m/a.webm", false},    {"/m/noext", false},    {"/m/.m4a", false},      {"/m.m4a/file", false},
      {"/m/a.m4a.mp3", false}, {"/m/a.mp3.m4a", true}, {"/m/a.m4a\xff", false}, {"rel/a.m4a", true}};
  for (const auto& [path, native] : cases) {
    EXPECT_EQ(audio::prefers_native_avfoundation_decode(path), native) << path;
  }
}

}  // namespace
