// Voice notes saved from the page, and the file facts of the file-ready panel.
#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/clock.h"
#include "fake_tools.h"
#include "media_support/media_fixtures.h"
#include "support/fake_app.h"

namespace {

namespace fs = std::filesystem;
using common::Json;

// Each test runs with the clock pinned to one millisecond, so the names made from the time can be
// written out in full. tools_ is declared before app_ and so outlives it: members are destroyed in
// reverse order.
class Recordings : public ::testing::Test {
 protected:
  void SetUp() override { common::set_fake_clock(1712345678901); }
  // Without this the pinned time would carry over into later tests of the same process.
  void TearDown() override { common::set_fake_clock(std::nullopt); }

  // Takes the arguments as raw JSON text; the answer is the stored file's path, or an error text
  // that the tests compare word for word.
  common::Result<Json> save(const std::string& args_text) { return app_.invoke("save_recording", args_text); }
  fs::path recording(const std::string& name) const { return tools_.folder("recordings") / name; }

  audio_testing::ToolFolder tools_;
  testing_support::FakeApp app_;
};

TEST_F(Recordings, SavesTheBytesUnderANewNameEachTimeInTheSameMillisecond) {
  auto first = save(R"({"bytes":[0,1,2,255],"ext":"webm"})");
  ASSERT_TRUE(first.has_value()) << first.error();
  // The name is "voice-note-", the pinned milliseconds, a dot and the ending.
  EXPECT_EQ(first->get<std::string>(), recording("voice-note-1712345678901.webm").string());
  // The length 4 is given because the bytes start with a NUL, which would otherwise end the
  // literal at once. The 0xff shows that values above 127 survive the way from JSON number to file
  // byte.
  EXPECT_EQ(media_testing::read_bytes(recording("voice-note-1712345678901.webm")), std::string("\x00\x01\x02\xff", 4));

  // The clock has not moved, so the first name is taken and the second recording gets the suffix
  // "-1".
  auto second = save(R"({"bytes":[7],"ext":"webm"})");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->get<std::string>(), recording("voice-note-1712345678901-1.webm").string());
  EXPECT_EQ(media_testing::read_bytes(recording("voice-note-1712345678901.webm")).size(), 4u) << "never replaced";
}

TEST_F(Recordings, FailsWhenAll32NamesOfTheMillisecondAreTaken) {
  fs::create_directories(tools_.folder("recordings"));
  media_testing::write_bytes(recording("voice-note-1712345678901.m4a"), "old");
  // The name without a suffix and "-1" to "-31" make 32 names, which is every name the command
  // tries.
  for (int suffix = 1; suffix <= 31; ++suffix) {
    media_testing::write_bytes(recording("voice-note-1712345678901-" + std::to_string(suffix) + ".m4a"), "old");
  }
  auto saved = save(R"({"bytes":[1,2,3],"ext":"m4a"})");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "failed to allocate unique recording filename");
  // Still 32 files: the failed save left neither a new recording nor a temporary file.
  EXPECT_EQ(tools_.files_in("recordings").size(), 32u);
}

// Only what follows the last slash of the ending is used: "../../escape/ogg" counts as "ogg". The
// cases share one folder and one clock, so their order matters: "/" comes down to the same empty
// ending as "", finds that name taken and gets "-1". For "a/.." the two dots follow the name's own
// dot, which makes three dots at the end of a longer name and not a step to the parent folder.
TEST_F(Recordings, KeepsTheFileInRecordingsWhateverTheEndingSays) {
  struct Case {
    std::string ext;
    std::string name;
  };
  for (const Case& ending : std::vector<Case>{{"../../escape/ogg", "voice-note-1712345678901.ogg"},
                                              {"", "voice-note-1712345678901."},
                                              {"/", "voice-note-1712345678901-1."},
                                              {"a/..", "voice-note-1712345678901..."}}) {
    SCOPED_TRACE(ending.ext);
    // dump() does the JSON quoting, so the endings reach the command exactly as listed.
    auto saved = save(Json{{"bytes", Json::array()}, {"ext", ending.ext}}.dump());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->get<std::string>(), recording(ending.name).string());
    EXPECT_EQ(fs::file_size(recording(ending.name)), 0u) << "an empty recording is an empty file";
  }
  EXPECT_FALSE(fs::exists(tools_.data_root() / "escape"));
}

TEST_F(Recordings, RefusesAnEndingWithANulByteAndCreatesNothing) {
  // The system would stop reading the name at the NUL: "voice-note-<ms>.webm" would be created while
  // the answer named "voice-note-<ms>.webm<NUL>x".
  for (const std::string& ext : {std::string("webm\0x", 6), std::string("\0", 1), std::string("a/b\0", 4)}) {
    // The NUL stands in the middle, alone, and at the end after a slash. The explicit lengths keep
    // it in the string, and dump() writes it as an escape, so it reaches the command.
    auto saved = save(Json{{"bytes", Json::array({1, 2})}, {"ext", ext}}.dump());
    ASSERT_FALSE(saved.has_value()) << saved->dump();
    EXPECT_EQ(saved.error(), "path contains a NUL byte");
  }
  // The refusal has to come before the file is created, or an empty or cut-off name would show up
  // here.
  EXPECT_TRUE(tools_.files_in("recordings").empty());
}

TEST_F(Recordings, ABrokenDataRootIsReportedAndNothingIsWritten) {
  fs::create_directories(tools_.data_root());
  // A plain file under the folder's name makes it impossible to create the folder or anything
  // inside it.
  media_testing::write_bytes(tools_.folder("recordings"), "a file where the folder should be");
  auto saved = save(R"({"bytes":[1],"ext":"webm"})");
  ASSERT_FALSE(saved.has_value());
  // Only the tail that system errors carry is checked, which leaves open which call failed and
  // with what number.
  EXPECT_NE(saved.error().find("(os error"), std::string::npos) << saved.error();
}

// The web view's recorder writes fragmented MP4 (a "moof" box per slice), which its own player
// mis-times; a saved voice note in MP4 must come out as one plain MP4 with the same audio.
TEST_F(Recordings, RewritesAFragmentedMp4AsAPlainOneWithTheSameSound) {
  // Runs of ffmpeg are logged from here on, so that the end of the test can count them.
  tools_.logged_real("ffmpeg");
  const fs::path fragmented = tools_.temp() / "fragmented.m4a";
  // -frag_duration is in microseconds: 500000 is half a second, so three seconds of tone give
  // about six fragments.
  media_testing::make_tone(
      fragmented, 440, 3.0,
      {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "500000"});
  const std::string recorded = media_testing::read_bytes(fragmented);
  // If the tone were not fragmented to begin with, the check for "moof" after saving would pass
  // without proving anything.
  ASSERT_NE(recorded.find("moof"), std::string::npos) << "the fixture must be fragmented";

  Json bytes = Json::array();
  // char may be signed: without the cast a byte such as 0xff would become -1 in the JSON array
  // instead of 255.
  for (const char c : recorded) bytes.push_back(static_cast<unsigned char>(c));
  auto saved = save(Json{{"bytes", bytes}, {"ext", "m4a"}}.dump());
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const fs::path file = saved->get<std::string>();
  EXPECT_EQ(file, recording("voice-note-1712345678901.m4a"));
  const std::string stored = media_testing::read_bytes(file);
  EXPECT_EQ(stored.find("moof"), std::string::npos) << "still fragmented";
  const fs::path decoded = tools_.temp() / "decoded.wav";
  // Decoding to WAV measures the sound that is really there, not the length the MP4 header claims.
  media_testing::run_ffmpeg({"-i", file.string(), decoded.string()});
  EXPECT_NEAR(media_testing::sox_duration(decoded), 3.0, 0.1);
  EXPECT_EQ(tools_.files_in("recordings"), std::vector<std::string>{"voice-note-1712345678901.m4a"})
      << "no temporary file is left";
  // One run is expected although the test itself also has ffmpeg make the tone and decode the
  // result: the count is for the command's own rewrite.
  EXPECT_EQ(tools_.runs("ffmpeg").size(), 1u);
}

// The top-level boxes of an MP4 file: where each starts and its type.
std::vector<std::pair<std::size_t, std::string>> top_level_boxes(const std::string& file) {
  std::vector<std::pair<std::size_t, std::string>> boxes;
  // A box starts with eight bytes, four of size and four of type. The loop stops when fewer than
  // eight are left, so no read goes past the end.
  for (std::size_t at = 0; at + 8 <= file.size();) {
    // The step through unsigned char stops bytes above 127 from turning negative and filling the
    // upper bits when they are combined.
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i]));
    };
    // The size is big-endian and counts the header too: 00 00 00 1C is a box of 28 bytes.
    const std::uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    boxes.emplace_back(at, file.substr(at + 4, 4));
    // A size below eight does not even cover the header, and zero would keep the loop on the same
    // spot for ever. The box is still listed before the walk ends.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// The web view's recorder writes a fragment's "moof" header a second time before that fragment's
// data (always the last one, mid-stream too under load). A stream copy takes the first copy for a
// fragment of its own and reads its samples from the bytes after it: box headers as audio.
TEST_F(Recordings, ARepeatedFragmentHeaderDoesNotBecomeAudio) {
  tools_.logged_real("ffmpeg");
  const fs::path fragmented = tools_.temp() / "fragmented.m4a";
  media_testing::make_tone(fragmented, 440, 3.0,
                           {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "500000"});
  const std::string recorded = media_testing::read_bytes(fragmented);
  std::vector<std::pair<std::size_t, std::size_t>> headers;  // each moof's start and size
  const auto boxes = top_level_boxes(recorded);
  // A moof's size is the distance to the next box, so the last box of the file is passed over. A
  // fragment's moof is followed by its data, so none is missed.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    if (boxes[i].second == "moof") headers.emplace_back(boxes[i].first, boxes[i + 1].first - boxes[i].first);
  }
  // With four or more, the last header and header 1 are different fragments, and header 1 lies in
  // mid-stream.
  ASSERT_GE(headers.size(), 4u) << "the fixture must have several fragments";

  for (const std::size_t repeated : {headers.size() - 1, std::size_t{1}}) {
    SCOPED_TRACE("the header of fragment " + std::to_string(repeated) + " repeated");
    const auto [start, size] = headers[repeated];
    std::string as_recorded = recorded;
    // The copy goes in directly before the original, which gives moof, moof, data. Each round
    // starts again from the untouched recording, so only one header is repeated at a time.
    as_recorded.insert(start, recorded.substr(start, size));
    Json bytes = Json::array();
    for (const char c : as_recorded) bytes.push_back(static_cast<unsigned char>(c));
    // The clock stands still, so the second round's file gets a suffix; the path is therefore
    // taken from the answer and not written out.
    auto saved = save(Json{{"bytes", bytes}, {"ext", "m4a"}}.dump());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const std::string stored = media_testing::read_bytes(saved->get<std::string>());
    for (const auto& [at, type] : top_level_boxes(stored)) EXPECT_NE(type, "moof") << "still fragmented";
    // Every packet decodes (-xerror stops at the first that does not), and the length is the tone's.
    const fs::path decoded = tools_.temp() / ("decoded-" + std::to_string(repeated) + ".wav");
    media_testing::run_ffmpeg({"-xerror", "-i", saved->get<std::string>(), decoded.string()});
    // A fragment lasts about half a second, so one lost or counted twice would be far outside this
    // tolerance.
    EXPECT_NEAR(media_testing::sox_duration(decoded), 3.0, 0.05);
  }
}

TEST_F(Recordings, KeepsAnMp4ThatCannotBeRemuxedAsRecordedAndOtherEndingsUntouched) {
  tools_.logged_real("ffmpeg");
  // Four bytes that are no MP4 make the rewrite fail. The save still succeeds and keeps the bytes
  // as they came. The capital letters show that the ending is matched without regard to case.
  auto broken = save(R"({"bytes":[1,2,3,4],"ext":"M4A"})");
  ASSERT_TRUE(broken.has_value()) << broken.error();
  EXPECT_EQ(media_testing::read_bytes(broken->get<std::string>()), std::string("\x01\x02\x03\x04", 4));
  auto webm = save(R"({"bytes":[5,6],"ext":"webm"})");
  ASSERT_TRUE(webm.has_value()) << webm.error();
  EXPECT_EQ(media_testing::read_bytes(webm->get<std::string>()), std::string("\x05\x06", 2));
  EXPECT_EQ(tools_.runs("ffmpeg").size(), 1u) << "only the MP4 ending is remuxed";
  EXPECT_EQ(tools_.files_in("recordings").size(), 2u) << "no temporary file is left";
}

// Takes over the pinned clock and the app, and gives these tests a suite name of their own.
class FileMeta : public Recordings {};

TEST_F(FileMeta, ReportsNameSizeAndSecondsInThisKeyOrder) {
  const fs::path file = tools_.temp() / "Interview 1.m4a";
  media_testing::write_bytes(file, std::string(1234, 'x'));
  // The first entry is the access time, left as it is; the second is the modification time. One
  // nanosecond short of the next second, it must be cut to 1712345678 and not rounded up to
  // 1712345679.
  const timespec times[2] = {{0, UTIME_OMIT}, {1712345678, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto meta = app_.invoke("get_file_meta", Json{{"path", file.string()}});
  ASSERT_TRUE(meta.has_value()) << meta.error();
  // The dumped texts are compared, so the order of the keys counts as well as their values.
  EXPECT_EQ(meta->dump(), Json({{"path", file.string()},
                                {"name", "Interview 1.m4a"},
                                {"size_bytes", 1234},
                                {"modified_unix_sec", 1712345678}})
                              .dump());
}

TEST_F(FileMeta, FollowsALinkButKeepsTheLinksName) {
  const fs::path target = tools_.temp() / "target.wav";
  media_testing::write_bytes(target, "12345");
  const fs::path link = tools_.temp() / "shortcut.wav";
  fs::create_symlink(target, link);
  auto meta = app_.invoke("get_file_meta", Json{{"path", link.string()}});
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ((*meta)["name"], "shortcut.wav");
  // The five bytes are the target's, while the name above is the link's: the size is read through
  // the link and the name is taken from the path as given.
  EXPECT_EQ((*meta)["size_bytes"], 5);
}

TEST_F(FileMeta, ATimeBefore1970IsNull) {
  const fs::path file = tools_.temp() / "old.wav";
  media_testing::write_bytes(file, "x");
  // Minus 100 seconds is 23:58:20 UTC on the last day of 1969. The command still succeeds and
  // gives null for the time alone.
  const timespec times[2] = {{0, UTIME_OMIT}, {-100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto meta = app_.invoke("get_file_meta", Json{{"path", file.string()}});
  ASSERT_TRUE(meta.has_value());
  EXPECT_TRUE((*meta)["modified_unix_sec"].is_null());
}

TEST_F(FileMeta, RefusesFoldersMissingPathsAndPathsWithNulBytes) {
  auto folder = app_.invoke("get_file_meta", Json{{"path", tools_.temp().path().string()}});
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "Not a file");
  auto missing = app_.invoke("get_file_meta", Json{{"path", (tools_.temp() / "gone.mp3").string()}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  const fs::path file = tools_.temp() / "real.wav";
  media_testing::write_bytes(file, "x");
  // The part before the NUL names a file that exists, so a check that stopped reading there would
  // answer with that file's facts instead of refusing.
  auto nul = app_.invoke("get_file_meta", Json{{"path", file.string() + std::string("\0.txt", 5)}});
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), "path contains a NUL byte");
  auto relative = app_.invoke("get_file_meta", Json{{"path", "media/speech.wav"}});
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error(), "path must be an absolute path");
}

}  // namespace
