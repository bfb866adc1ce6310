// Playable previews: the audio rendition (decode helper or ffmpeg), the video remux behind
// ffprobe's codec check, the cache, and what is left behind when a run fails.
#include "audio/previews.h"

#include <gtest/gtest.h>

#include "audio/wav_reader.h"
#include "common/process.h"
#include "common/scoped_temp_file.h"
#include "fake_tools.h"
#include "media_support/media_fixtures.h"
#include "media_support/signal_checks.h"
#include "support/fake_app.h"
#include "support/path_flipper.h"

namespace {

namespace fs = std::filesystem;
using audio_testing::ToolFolder;
using testing_support::TempDir;

constexpr const char* kHelper = "murmelo-decode-helper";
// Expected both when the codecs are unsuitable and when a remux ends well but writes an empty
// file.
constexpr const char* kRefusal = "This video needs more than a safe remux for in-app playback.";

// Runs the real programs behind wrappers that log each command line, so a test can check the
// finished preview as well as which programs ran, how often and with what arguments.
class PreviewsWithRealTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {kHelper, "ffmpeg", "ffprobe"}) tools_.logged_real(name);
  }

  static fs::path stereo(const std::string& extension) { return media_testing::stereo_440_1000(extension); }
  // Makes a two-second test pattern, with the stereo tone as sound unless told otherwise. The
  // codec options go after the inputs and before the output path, since ffmpeg applies options to
  // the next file named. Making a fixture must not show up in the ffmpeg log, because the tests
  // count runs after calling this.
  static fs::path video(const std::string& name, const std::vector<std::string>& codecs, bool with_sound = true) {
    return media_testing::shared_fixture(name, [&](const fs::path& path) {
      std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2"};
      if (with_sound)
        arguments.insert(arguments.end(), {"-i", stereo("wav").string(), "-map", "0:v", "-map", "1:a", "-shortest"});
      arguments.insert(arguments.end(), codecs.begin(), codecs.end());
      arguments.push_back(path.string());
      media_testing::run_ffmpeg(arguments);
    });
  }

  // Lists the codec names in stream order. ffprobe is called by its absolute path, past the logged
  // wrapper, so that looking at a result does not add to the run counts that the tests check.
  static std::vector<std::string> stream_codecs(const fs::path& path) {
    auto run = common::run_process(
        "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path.string()});
    std::vector<std::string> codecs;
    std::string line;
    // ffprobe prints one name per line, and a name is stored when its newline arrives. A run that
    // could not be made gives empty text and so an empty list, which fails the comparisons in the
    // tests.
    for (char c : run ? run->standard_output : "") {
      if (c == '\n')
        codecs.push_back(line), line.clear();
      else
        line += c;
    }
    return codecs;
  }

  // Checks the sound itself, not just the header. Testing each channel for its own tone catches a
  // preview that was mixed down to mono or had its sides swapped, which a check of format and
  // length would miss.
  void expect_left_440_right_1000(const std::string& preview) {
    auto reader = audio::WavReader::open(preview);
    ASSERT_TRUE(reader.has_value()) << reader.error();
    EXPECT_EQ(reader->format().sample_rate, 48000u);
    EXPECT_EQ(reader->format().channels, 2);
    EXPECT_EQ(reader->format().bits_per_sample, 16);
    auto samples = reader->read_all_samples();
    ASSERT_TRUE(samples.has_value());
    // Samples are interleaved, so half their number is the frame count: 2 seconds at 48000 is
    // 96000. The 960 of tolerance is one percent, room for the padding that lossy codecs add.
    EXPECT_NEAR(static_cast<double>(samples->size()) / 2, 96000, 960);
    EXPECT_NEAR(media_testing::dominant_frequency(media_testing::channel(*samples, 0, 2), 48000), 440, 3);
    EXPECT_NEAR(media_testing::dominant_frequency(media_testing::channel(*samples, 1, 2), 48000), 1000, 3);
  }

  ToolFolder tools_;
  testing_support::FakeApp app_;
};

TEST_F(PreviewsWithRealTools, MakesA48kStereoAudioPreviewThroughTheHelperOnceAndAnswersFromTheCache) {
  // An m4a goes to the decode helper; the test of mp3 and flac below covers the files that go to
  // ffmpeg.
  const common::Json args{{"path", stereo("m4a").string()}};
  auto first = app_.invoke("ensure_audio_preview", args);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string preview = first->get<std::string>();
  EXPECT_TRUE(preview.starts_with(tools_.folder("media-previews").string() + "/"));
  EXPECT_TRUE(preview.ends_with(".preview.wav"));
  // The name is the 16 hex digits of a cache key followed by the suffix.
  EXPECT_EQ(fs::path(preview).filename().string().size(), 16 + std::string(".preview.wav").size());
  expect_left_440_right_1000(preview);
  ASSERT_EQ(tools_.runs(kHelper).size(), 1u);
  EXPECT_TRUE(tools_.runs(kHelper)[0].ends_with("--sample-rate 48000 --channels 2"));

  auto second = app_.invoke("ensure_audio_preview", args);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->get<std::string>(), preview);
  // The count is still one after the second call, so the answer came from the cached file and not
  // from a new run that happened to give the same path.
  EXPECT_EQ(tools_.runs(kHelper).size(), 1u);
  EXPECT_TRUE(tools_.runs("ffmpeg").empty());
  // A single file also means that no temporary one stayed beside the finished preview.
  EXPECT_EQ(tools_.files_in("media-previews").size(), 1u);
}

TEST_F(PreviewsWithRealTools, MakesTheAudioPreviewOfOtherFilesWithFfmpeg) {
  for (const std::string extension : {"mp3", "flac"}) {
    SCOPED_TRACE(extension);
    auto preview = audio::ensure_audio_preview(stereo(extension).string());
    ASSERT_TRUE(preview.has_value()) << preview.error();
    expect_left_440_right_1000(*preview);
  }
  EXPECT_TRUE(tools_.runs(kHelper).empty());
  ASSERT_EQ(tools_.runs("ffmpeg").size(), 2u);
  // -vn leaves out any picture stream, such as cover art, and 0:a:0 takes the first audio track
  // alone. The rate and channel count match those asked of the helper, so both routes give the
  // same format.
  EXPECT_NE(tools_.runs("ffmpeg")[0].find(" -vn -map 0:a:0 -c:a pcm_s16le -ar 48000 -ac 2 "), std::string::npos);
  EXPECT_EQ(tools_.files_in("media-previews").size(), 2u);
}

TEST_F(PreviewsWithRealTools, RemuxesWebPlayableVideoWithoutReencodingOnce) {
  const fs::path movie = video("h264-aac.mov", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
  const common::Json args{{"path", movie.string()}};
  auto first = app_.invoke("ensure_video_preview", args);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string preview = first->get<std::string>();
  EXPECT_TRUE(preview.ends_with(".preview.remux.mp4"));
  // The copied streams keep their codecs; an unwanted encode would still give a playable file, but
  // this list and the -c copy below would tell.
  EXPECT_EQ(stream_codecs(preview), (std::vector<std::string>{"h264", "aac"}));
  ASSERT_EQ(tools_.runs("ffmpeg").size(), 1u);
  // The question mark after 0:a:0 makes the sound optional, without which ffmpeg would fail on a
  // silent video. The faststart flag moves the index to the front, so a player can start without
  // reading to the end of the file.
  EXPECT_NE(tools_.runs("ffmpeg")[0].find(" -map 0:v:0 -map 0:a:0? -c copy -movflags +faststart "), std::string::npos);

  auto second = app_.invoke("ensure_video_preview", args);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->get<std::string>(), preview);
  EXPECT_EQ(tools_.runs("ffmpeg").size(), 1u);
  // ffprobe did not run again either: the cache is consulted before the codec check, so a second
  // call costs no program at all.
  EXPECT_EQ(tools_.runs("ffprobe").size(), 1u);
}

TEST_F(PreviewsWithRealTools, RemuxesSilentH264Video) {
  auto preview =
      audio::ensure_video_preview(video("silent.mp4", {"-c:v", "libx264", "-preset", "ultrafast"}, false).string());
  ASSERT_TRUE(preview.has_value()) << preview.error();
  // One entry alone: the missing sound is neither an error nor replaced by a made-up silent track.
  EXPECT_EQ(stream_codecs(*preview), std::vector<std::string>{"h264"});
}

TEST_F(PreviewsWithRealTools, RefusesVideoThatWouldNeedReencoding) {
  // The first file fails on its picture codec, while the second has an acceptable picture and
  // fails on its sound alone, so both halves of the check are used.
  const std::vector<fs::path> refused{
      video("vp9.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}),
      video("h264-opus.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libopus"})};
  for (const auto& path : refused) {
    SCOPED_TRACE(path.filename().string());
    auto preview = audio::ensure_video_preview(path.string());
    ASSERT_FALSE(preview.has_value());
    EXPECT_EQ(preview.error(), kRefusal);
  }
  // The refusal comes from the probe's answer, before ffmpeg starts, so there is nothing to clean
  // up.
  EXPECT_TRUE(tools_.runs("ffmpeg").empty());
  EXPECT_TRUE(tools_.files_in("media-previews").empty());
}

TEST_F(PreviewsWithRealTools, SaysWhyAFileHasNoVideoPreview) {
  const fs::path empty = tools_.temp() / "empty.mp4";
  media_testing::write_bytes(empty, "");
  const fs::path junk = tools_.temp() / "junk.mp4";
  // Not empty, so it passes the size check and reaches ffprobe, whose own words then become the
  // error. The empty file above is stopped before that.
  media_testing::write_bytes(junk, std::string(5000, '\x17'));
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {stereo("wav"), "the file has no video track"},
      {stereo("m4a"), "the file has no video track"},
      {empty, "preview source is empty"},
      {junk, "ffprobe exited with status 1. stderr: " + junk.string() + ": Invalid data found when processing input"},
  };
  for (const auto& c : cases) {
    auto preview = audio::ensure_video_preview(c.path.string());
    ASSERT_FALSE(preview.has_value()) << c.path;
    EXPECT_EQ(preview.error(), c.error) << c.path;
  }
  auto empty_audio = audio::ensure_audio_preview(empty.string());
  ASSERT_FALSE(empty_audio.has_value());
  EXPECT_EQ(empty_audio.error(), "preview source is empty");
  // Covers all the calls above: each was turned down before a rendition was begun.
  EXPECT_TRUE(tools_.runs("ffmpeg").empty());
}

// Another program turns the path into a FIFO and back while previews are made: each call answers,
// and no program ever waits on the FIFO.
TEST_F(PreviewsWithRealTools, APathThatTurnsIntoAFifoNeverHoldsAPreview) {
  // One case for each route: ffmpeg for mp3, the helper for m4a, and ffprobe followed by ffmpeg
  // for video. Opening a FIFO for reading normally blocks until a writer comes, so any of these
  // programs could hang on it.
  const struct {
    const char* command;
    fs::path media;
  } cases[] = {
      {"ensure_audio_preview", stereo("mp3")},
      {"ensure_audio_preview", stereo("m4a")},
      {"ensure_video_preview", video("h264-aac.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media.filename().string());
    // The racing path keeps the extension of its media, because the extension decides which
    // program makes the audio preview.
    const testing_support::PathFlipper flipper(tools_.temp() / ("race" + c.media.extension().string()),
                                               testing_support::read_text(c.media));
    const auto make = [&]() -> std::string {
      fs::remove_all(tools_.folder("media-previews"));  // so that every call runs its programs
      const auto preview = app_.invoke(c.command, common::Json{{"path", flipper.path().string()}});
      return preview ? "made" : preview.error();
    };
    // At least one call must succeed. Otherwise refusals alone could satisfy the test without a
    // program having been started on the changing path.
    EXPECT_GT(flipper.successes(20, make, "made", {"preview source is not a file"}), 0u);
  }
}

TEST_F(PreviewsWithRealTools, RefusesWhatIsNotARegularFile) {
  // Both commands must word these refusals alike, apart from the command name in the last one.
  for (const char* command : {"ensure_audio_preview", "ensure_video_preview"}) {
    SCOPED_TRACE(command);
    auto folder = app_.invoke(command, common::Json{{"path", tools_.temp().path().string()}});
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "preview source is not a file");
    auto missing = app_.invoke(command, common::Json{{"path", (tools_.temp() / "gone.mp3").string()}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "preview metadata: No such file or directory (os error 2)");
    // Turned down for its form, whether or not such a file exists, so the answer does not depend
    // on the working directory.
    auto relative = app_.invoke(command, common::Json{{"path", "media/speech.wav"}});
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error(), "preview metadata: path must be an absolute path");
    // The length is given because the literal would otherwise end at its NUL. The part before the
    // NUL names a real file, so code that handed the text to a C call unchecked would open that
    // file and seem to work.
    auto nul = app_.invoke(command, common::Json{{"path", stereo("mp3").string() + std::string("\0x", 2)}});
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error(), "path contains a NUL byte");
    auto no_path = app_.invoke(command, common::Json::object());
    ASSERT_FALSE(no_path.has_value());
    EXPECT_EQ(no_path.error(), std::string("invalid args `path` for command `") + command + "`: command " + command +
                                   " missing required key path");
  }
}

// Small shell scripts take the place of the programs, which makes failures easy to stage. Nothing
// decodes the sources, so their content is arbitrary, but it must not be empty, as empty files are
// refused first. Their extensions still matter: for an audio preview, mp4 leads to the helper and
// ogg to ffmpeg.
class PreviewsWithStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = tools_.temp() / "clip.mp4";
    media_testing::write_bytes(source_, "pretend movie");
    sound_ = tools_.temp() / "sound.ogg";
    media_testing::write_bytes(sound_, "pretend sound");
  }
  ToolFolder tools_;
  fs::path source_;
  fs::path sound_;
};

TEST_F(PreviewsWithStandIns, AFailedOrEmptyRunLeavesNoRenditionBehind) {
  // The loop leaves the last argument in a variable, and that is the output path. Writing half a
  // file before failing gives the cleanup something to remove; a script that only failed would
  // prove nothing about it.
  tools_.script("ffmpeg", "for a; do last=\"$a\"; done; echo half > \"$last\"; echo 'Conversion failed!' >&2; exit 1");
  auto audio_failed = audio::ensure_audio_preview(sound_.string());
  ASSERT_FALSE(audio_failed.has_value());
  EXPECT_EQ(audio_failed.error(), "ffmpeg exited with status 1. stderr: Conversion failed!");
  EXPECT_TRUE(tools_.files_in("media-previews").empty());

  // A zero exit status is not taken as proof of a preview: the output must also have content.
  tools_.script("ffmpeg", "exit 0");
  auto audio_empty = audio::ensure_audio_preview(sound_.string());
  ASSERT_FALSE(audio_empty.has_value());
  EXPECT_EQ(audio_empty.error(), "ffmpeg preview output was empty");

  tools_.script(kHelper, "exit 0");
  // The same movie file serves here as an audio source, which sends it to the helper; its empty
  // result has a wording of its own.
  auto native_empty = audio::ensure_audio_preview(source_.string());
  ASSERT_FALSE(native_empty.has_value());
  EXPECT_EQ(native_empty.error(), "native preview output was empty");

  tools_.script("ffprobe", R"(echo '{"streams":[{"codec_type":"video","codec_name":"h264"}]}')");
  // The probe reports H.264, so the remux does start. It then creates an empty output with status
  // 0, and the caller gets the refusal text instead of a message about empty output.
  tools_.script("ffmpeg", "for a; do last=\"$a\"; done; : > \"$last\"; exit 0");
  auto remux_empty = audio::ensure_video_preview(source_.string());
  ASSERT_FALSE(remux_empty.has_value());
  EXPECT_EQ(remux_empty.error(), kRefusal);

  // With a failing status the error carries ffmpeg's own words, so a broken run can be told from a
  // video that is merely unsuitable.
  tools_.script("ffmpeg", "echo 'Invalid data' >&2; exit 69");
  auto remux_failed = audio::ensure_video_preview(source_.string());
  ASSERT_FALSE(remux_failed.has_value());
  EXPECT_EQ(remux_failed.error(), "ffmpeg exited with status 69. stderr: Invalid data");
  // Covers every run since the previous check, the empty file written by the remux among them.
  EXPECT_TRUE(tools_.files_in("media-previews").empty());
}

TEST_F(PreviewsWithStandIns, WritesUnderATemporaryNameThatKeepsTheExtensionLast) {
  tools_.script(
      "ffprobe",
      R"(echo '{"streams":[{"codec_type":"video","codec_name":"hevc"},{"codec_type":"audio","codec_name":"alac"}]}')");
  // The run is logged first, then the output is written, so the log holds the name under which
  // ffmpeg was told to write.
  tools_.script("ffmpeg", tools_.log_run("ffmpeg") + "\nfor a; do last=\"$a\"; done; echo movie > \"$last\"");
  auto remux = audio::ensure_video_preview(source_.string());
  ASSERT_TRUE(remux.has_value()) << remux.error();
  const fs::path final_path = *remux;
  const std::string run = tools_.runs("ffmpeg").at(0);
  // The output path is the last word of the logged line. Cutting at the last space works as long
  // as that path contains none.
  const fs::path written = run.substr(run.rfind(' ') + 1);
  // Being in the same folder keeps both names on one file system, where a rename can put a
  // finished file in place in one step.
  EXPECT_EQ(written.parent_path(), final_path.parent_path());
  EXPECT_TRUE(common::is_temp_sibling_name(written.filename().string())) << written;
  // ffmpeg picks the container from the extension of the output, so a temporary ending placed last
  // would make it fail or choose wrongly.
  EXPECT_EQ(written.extension(), ".mp4");
  EXPECT_EQ(tools_.files_in("media-previews"), std::vector<std::string>{final_path.filename().string()});
}

TEST_F(PreviewsWithStandIns, AFailedFfprobeSaysHowItFailed) {
  // The rows go from a program that fails to one that answers badly: an exit status, a signal, a
  // message that names the source, text that is no JSON, valid JSON with something after it, and a
  // readable answer without streams. With nothing on stderr, the message simply ends after its
  // label.
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {"exit 1", "ffprobe exited with status 1. stderr: "},
      {"kill -9 $$", "ffprobe exited with signal 9. stderr: "},
      {"for a; do last=\"$a\"; done; echo \"$last: Invalid data\" >&2; exit 1",
       "ffprobe exited with status 1. stderr: " + source_.string() + ": Invalid data"},
      {"echo 'not json'", "ffprobe's answer could not be read"},
      {"echo '{\"streams\":[]} trailing'", "ffprobe's answer could not be read"},
      {"echo '{\"streams\":[]}'", "the file has no video track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    tools_.script("ffprobe", c.body);
    auto preview = audio::ensure_video_preview(source_.string());
    ASSERT_FALSE(preview.has_value());
    EXPECT_EQ(preview.error(), c.error);
  }
  // With the script gone the program cannot even be started, which is reported as a spawn error
  // and not as an exit status.
  fs::remove(tools_.temp() / "bin" / "ffprobe");
  auto missing = audio::ensure_video_preview(source_.string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "ffprobe spawn: No such file or directory (os error 2)");
}

TEST(MediaProbe, AcceptsOnlyCodecsTheWebViewPlays) {
  // The order of the streams does not matter, and names are compared exactly, so H264 in capitals
  // fails. Sound without a codec name is let through, while a picture without one is not. A good
  // second stream does not make up for a bad first one, which fits a remux that copies 0:v:0 and
  // 0:a:0 alone.
  const std::vector<std::pair<std::string, bool>> cases{
      {R"({"streams":[{"codec_type":"video","codec_name":"h264"},{"codec_type":"audio","codec_name":"aac"}]})", true},
      {R"({"streams":[{"codec_type":"video","codec_name":"h264"}]})", true},
      {R"({"streams":[{"codec_type":"video","codec_name":"hevc"},{"codec_type":"audio","codec_name":"alac"}]})", true},
      {R"({"streams":[{"codec_type":"audio","codec_name":"mp3"},{"codec_type":"video","codec_name":"mpeg4"}]})", true},
      {R"({"streams":[{"codec_type":"video","codec_name":"h264"},{"codec_type":"audio"}]})", true},
      {R"({"streams":[{"codec_type":"video","codec_name":"vp9"}]})", false},
      {R"({"streams":[{"codec_type":"video","codec_name":"H264"}]})", false},
      {R"({"streams":[{"codec_type":"video","codec_name":"h264"},{"codec_type":"audio","codec_name":"opus"}]})", false},
      {R"({"streams":[{"codec_type":"video","codec_name":"h264"},{"codec_type":"audio","codec_name":"opus"},{"codec_type":"audio","codec_name":"aac"}]})",
       false},
      {R"({"streams":[{"codec_type":"audio","codec_name":"aac"}]})", false},
      {R"({"streams":[{"codec_type":"video"},{"codec_type":"video","codec_name":"h264"}]})", false},
      {R"({"streams":[{"codec_type":"video","codec_name":null,"extra":1}]})", false},
      {R"({})", false},
  };
  for (const auto& [json, accepted] : cases) {
    auto probe = audio::parse_media_probe(json);
    // Even the rejected rows must parse: an empty object or a null codec name is a readable answer
    // that does not qualify, unlike the unreadable ones in the next test.
    ASSERT_TRUE(probe.has_value()) << json;
    EXPECT_EQ(audio::can_fast_remux_for_web_playback(*probe), accepted) << json;
  }
}

TEST(MediaProbe, RefusesAnswersItCannotRead) {
  // Some of these are valid JSON of the wrong shape. A repeated name is refused where its value is
  // read, since it would be unclear which one counts, and so is a second value after the first.
  for (const std::string json : {"", "[]", "not json", R"({"streams":{}})", R"({"streams":[1]})",
                                 R"({"streams":[{"codec_type":5}]})", R"({"streams":[],"streams":[]})",
                                 R"({"streams":[{"codec_type":"a","codec_type":"b"}]})", R"({"streams":[]} {})"}) {
    EXPECT_FALSE(audio::parse_media_probe(json).has_value()) << json;
  }
  // Unknown members and white space after the object are fine; only further content would make the
  // answer unreadable.
  EXPECT_TRUE(audio::parse_media_probe("{\"streams\":[],\"format\":{}}\n  ").has_value());
  // A name repeated where nothing is read, as in a file's tags, does not matter.
  EXPECT_TRUE(
      audio::parse_media_probe(R"({"streams":[{"tags":{"title":"a","title":"b"}}],"format":{"tags":{"x":1,"x":2}}})")
          .has_value());
}

}  // namespace
