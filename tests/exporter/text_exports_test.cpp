// The text documents byte for byte against golden files, the layouts the options choose, and what
// a failed export leaves behind.
#include "exporter/text_exports.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <optional>

#include "export_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using exporter::ExportOptions;
using exporter_testing::read_bytes;

// Compares with the golden file; a differing document is kept beside the test program for review.
void expect_golden(const fs::path& written, const std::string& golden_name) {
  const std::string actual = read_bytes(written);
  const std::string expected = read_bytes(fs::path(MURMELO_EXPORTER_GOLDEN_DIR) / golden_name);
  // The whole documents are not printed; the failure names the kept copy instead. It is non-fatal,
  // so a test that checks several documents goes on to the next.
  if (actual != expected) {
    const fs::path kept = fs::current_path() / (golden_name + ".actual");
    testing_support::write_text(kept, actual);
    ADD_FAILURE() << golden_name << " differs; the written document is in " << kept;
  }
}

// A file-size limit on this process that stands in for a full disk while it lives: a write past
// `bytes` fails with "File too large" instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ ends
  // the process. The limit applies to every file the process writes, so an instance should live
  // only as long as the export under test.
  explicit FileSizeLimit(rlim_t bytes) : previous_handler_(::signal(SIGXFSZ, SIG_IGN)) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    struct rlimit small = saved_;
    // Only the soft limit changes. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again afterwards.
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  // Undone in reverse order: the limit is lifted while the signal is still ignored, so no write in
  // between can raise it.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  // A copy would restore the limit and the handler a second time, possibly while another instance
  // is still in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t previous_handler_;
};

class TextExports : public exporter_testing::ExportTest {};

// The same interview goes through all four formats. The text document uses the default locale and
// the Markdown one Polish, while the two subtitle exports take only an id and a path and so have
// no options to vary.
TEST_F(TextExports, InterviewDocumentsMatchTheirGoldenFiles) {
  save_interview();
  ExportOptions options = interview_options("interview.txt");
  ASSERT_TRUE(exporter::export_txt(*db_, options));
  expect_golden(options.dest, "interview.txt");

  options.dest = dir_ / "out" / "interview.md";
  options.locale = "pl-PL";
  ASSERT_TRUE(exporter::export_md(*db_, options));
  expect_golden(options.dest, "interview.md");

  ASSERT_TRUE(exporter::export_srt(*db_, "interview", dir_ / "out" / "interview.srt"));
  expect_golden(dir_ / "out" / "interview.srt", "interview.srt");
  ASSERT_TRUE(exporter::export_vtt(*db_, "interview", dir_ / "out" / "interview.vtt"));
  expect_golden(dir_ / "out" / "interview.vtt", "interview.vtt");
}

// The description is kept as a "# " line even without a header. Segment texts keep their blanks
// exactly, and so does the name, hence "Bob :". The unattributed segment follows Ann's lines
// without a heading or gap of its own; an empty line comes before the next named speaker.
TEST_F(TextExports, HeaderOffKeepsTheDescriptionAndTimestampsOffDropsTheTimes) {
  save_interview();
  ExportOptions options = interview_options("plain.txt");
  options.include_header = false;
  options.include_timestamps = false;
  options.description = "Only line";
  ASSERT_TRUE(exporter::export_txt(*db_, options));
  EXPECT_EQ(read_bytes(options.dest),
            "# Only line\n\nAnn:\nHello there.\n  Second  line, same speaker  \nUnattributed <b> & co\n\n"
            "Bob :\nMulti\n\nline answer\n");
}

TEST_F(TextExports, NoteModeIsTheShortLayoutForVoiceNotesOnly) {
  // Saved with the microphone source, which is what lets note_mode take effect. The second
  // transcript has the same kind of text but comes from a file.
  save("note", dir_ / "note.wav", {{0, 1000, "Buy milk.", std::nullopt}, {65'000, 66'000, "Call Ann.", std::nullopt}},
       {}, common::SourceType::Microphone, "Voice note 1");
  save("file", dir_ / "file.wav", {{65'000, 66'000, "Call Ann.", std::nullopt}}, {}, common::SourceType::File,
       "file.wav");
  ExportOptions options;
  options.note_mode = true;
  options.include_sha256 = true;
  options.description = "ignored in note mode";

  options.transcript_id = "note";
  options.dest = dir_ / "note.txt";
  ASSERT_TRUE(exporter::export_txt(*db_, options));
  EXPECT_EQ(read_bytes(options.dest), "Voice note 1\n\nBuy milk.\nCall Ann.\n");
  options.dest = dir_ / "note.md";
  ASSERT_TRUE(exporter::export_md(*db_, options));
  EXPECT_EQ(read_bytes(options.dest), "# Voice note 1\n\n## Transcript\n\nBuy milk.\n\nCall Ann.\n\n");

  // The same options on a transcript of a file give the normal layout, header and times included.
  options.transcript_id = "file";
  // The duration is the end of the last segment, 66'000 ms or 00:01:06, not the one second that
  // was spoken. The media file is missing, so the digest reads "Unavailable" and no size is given.
  options.dest = dir_ / "file.txt";
  // The normal layout would print the description that note mode left out, so it is emptied first.
  options.description.clear();
  ASSERT_TRUE(exporter::export_txt(*db_, options));
  EXPECT_EQ(read_bytes(options.dest),
            "# file.wav\n# Duration: 00:01:06 \u00b7 Model: small \u00b7 Language: auto \u00b7 2 words\n\n"
            "# SHA-256: Unavailable\n\n[00:01:05] Call Ann.\n");
}

// The media file holds the three bytes "abc", so the size is 3 B and the digest is the SHA-256 of
// exactly those bytes. Without segments the duration and word count are zero, and the transcript
// heading is still written with nothing below it.
TEST_F(TextExports, TheDigestAndSizeOfAPresentMediaFile) {
  testing_support::write_text(dir_ / "abc.wav", "abc");
  save("abc", dir_ / "abc.wav", {});
  ExportOptions options;
  options.transcript_id = "abc";
  options.dest = dir_ / "abc.md";
  options.include_sha256 = true;
  ASSERT_TRUE(exporter::export_md(*db_, options));
  EXPECT_EQ(read_bytes(options.dest),
            "# Transcript\n\n**abc.wav**\n\n- **Duration:** 00:00:00\n- **Language:** Automatic\n- **Model:** small\n"
            "- **Word count:** 0 words\n- **File size:** 3 B\n"
            "- **SHA-256:** `ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad`\n\n## Transcript\n\n");
}

// An empty line ends a cue in both formats, so one inside a text would cut the cue short. Lines
// holding only blanks or a carriage return are dropped too: the second text keeps " first\r" and
// "second ", with their own blanks. SRT leaves "<", "&" and ">" as they are.
TEST_F(TextExports, CueTextsLoseBlankLinesAndWebVttEscapesMarkup) {
  save("cues", dir_ / "cues.wav",
       {{0, 1000, "a<b&c>d", std::nullopt},
        {1000, 2000, "\n first\r\n \r\n\nsecond \n", std::nullopt},
        {360'000'000, 360'000'001, "late", std::nullopt}});
  ASSERT_TRUE(exporter::export_srt(*db_, "cues", dir_ / "cues.srt"));
  EXPECT_EQ(read_bytes(dir_ / "cues.srt"),
            "1\n00:00:00,000 --> 00:00:01,000\na<b&c>d\n\n"
            "2\n00:00:01,000 --> 00:00:02,000\n first\r\nsecond \n\n"
            "3\n100:00:00,000 --> 100:00:00,001\nlate\n\n");
  ASSERT_TRUE(exporter::export_vtt(*db_, "cues", dir_ / "cues.vtt"));
  EXPECT_EQ(read_bytes(dir_ / "cues.vtt"),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na&lt;b&amp;c&gt;d\n\n"
            "00:00:01.000 --> 00:00:02.000\n first\r\nsecond \n\n"
            "100:00:00.000 --> 100:00:00.001\nlate\n\n");
}

// An SRT file without cues has no bytes at all, while WebVTT still needs its signature line. The
// folders "a" and "b" are made by the export.
TEST_F(TextExports, ATranscriptWithoutSegmentsGivesEmptyCueFiles) {
  save("empty", dir_ / "empty.wav", {});
  ASSERT_TRUE(exporter::export_srt(*db_, "empty", dir_ / "a" / "b" / "empty.srt"));
  EXPECT_EQ(read_bytes(dir_ / "a" / "b" / "empty.srt"), "");
  ASSERT_TRUE(exporter::export_vtt(*db_, "empty", dir_ / "empty.vtt"));
  EXPECT_EQ(read_bytes(dir_ / "empty.vtt"), "WEBVTT\n\n");
}

// Only the destination's own files, so a test sees what an export left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // The order of directory_iterator is unspecified, so the names are sorted to compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The start of each message tells how far the export got: looking up the transcript, making the
// folders, creating the file or writing it.
TEST_F(TextExports, FailuresNameTheirStepAndLeaveTheEarlierFileAlone) {
  save_interview();
  const fs::path out = dir_ / "out";
  testing_support::write_text(out / "keep.txt", "the user's earlier export");
  testing_support::write_text(dir_ / "a-file", "");
  fs::create_directories(out / "a-folder.txt");

  struct Case {
    const char* name;
    fs::path dest;
    std::string transcript_id;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"unknown transcript", out / "keep.txt", "nope", "transcript not found"},
      {"parent is a file", dir_ / "a-file" / "x.txt", "interview", "mkdir: File exists (os error 17)"},
      {"destination is a folder", out / "a-folder.txt", "interview", "create: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    ExportOptions options = interview_options("unused");
    options.transcript_id = c.transcript_id;
    options.dest = c.dest;
    const auto done = exporter::export_txt(*db_, options);
    ASSERT_FALSE(done) << c.name;
    // The whole message has to match, not just its beginning.
    EXPECT_EQ(done.error(), c.error_prefix) << c.name;
  }

  // A write that fails half way.
  ExportOptions options = interview_options("keep.txt");
  // Built in place because the class can be neither copied nor moved. The document is longer than
  // 64 bytes, so the write starts and then fails.
  std::optional<FileSizeLimit> full_disk(std::in_place, 64);
  const auto done = exporter::export_txt(*db_, options);
  // Lifted before the checks, so that nothing they write falls under the limit.
  full_disk.reset();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "write: File too large (os error 27)");

  EXPECT_EQ(read_bytes(out / "keep.txt"), "the user's earlier export");
  // The full listing would also reveal a partly written or temporary file under another name,
  // which the check of keep.txt alone would miss.
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"a-folder.txt", "keep.txt"}));
}

TEST_F(TextExports, AFailedExportRemovesTheFoldersItMade) {
  save_interview();
  fs::path too_deep = dir_ / "out";
  // 25 levels of 200 characters plus separators make 5025 bytes, beyond Linux's path limit of
  // 4096, while each single name stays within the 255 bytes allowed for one.
  for (int level = 0; level < 25; ++level) too_deep /= std::string(200, 'd');
  const struct {
    const char* name;
    fs::path dest;
    const char* error;
    bool file_limit;
  } cases[] = {
      {"path beyond the system's limit", too_deep / "x.txt", "mkdir: File name too long (os error 36)", false},
      {"name beyond the system's limit", dir_ / "out" / "a" / "b" / (std::string(300, 'n') + ".txt"),
       "rename: File name too long (os error 36)", false},
      {"write that fails", dir_ / "out" / "a" / "x.txt", "write: File too large (os error 27)", true},
  };
  // The overlong file name fails only at the rename, so by then "a" and "b" exist and the content
  // has been written; everything has to be taken back from there.
  for (const auto& c : cases) {
    ExportOptions options = interview_options("unused");
    options.dest = c.dest;
    // Stays empty, and so without effect, for the cases that fail for another reason.
    std::optional<FileSizeLimit> full_disk;
    if (c.file_limit) full_disk.emplace(64);
    const auto done = exporter::export_txt(*db_, options);
    full_disk.reset();
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    // Checks the topmost folder the export had to make, so removing only the innermost one would
    // not be enough. It also gives the next case a clean start.
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.name;
  }

  // Folders that were there before stay, empty or not.
  fs::create_directories(dir_ / "out" / "empty");
  ExportOptions options = interview_options("unused");
  // A name of 300 characters is over the 255-byte limit, so the export fails inside a folder it
  // did not make.
  options.dest = dir_ / "out" / "empty" / std::string(300, 'n');
  ASSERT_FALSE(exporter::export_txt(*db_, options));
  EXPECT_TRUE(fs::is_directory(dir_ / "out" / "empty"));
}

// Replacing a file by renaming a new one over it would normally bring the new file's permissions
// and would replace a link instead of the file it points to. The test checks that neither happens.
TEST_F(TextExports, ExportingOverAFileKeepsItsPermissionsAndItsLink) {
  save_interview();
  const fs::path out = dir_ / "out", kept = dir_ / "kept";
  testing_support::write_text(out / "private.srt", "old");
  fs::permissions(out / "private.srt", fs::perms(0600));
  testing_support::write_text(kept / "transcript.txt", "old");
  fs::permissions(kept / "transcript.txt", fs::perms(0640));
  // A relative target is resolved from the folder that holds the link, here "out", so it leads to
  // the file in "kept".
  fs::create_symlink("../kept/transcript.txt", out / "linked.txt");

  ASSERT_TRUE(exporter::export_srt(*db_, "interview", out / "private.srt"));
  EXPECT_EQ(read_bytes(out / "private.srt").substr(0, 2), "1\n");
  EXPECT_EQ(testing_support::permission_bits(out / "private.srt"), 0600u);

  ASSERT_TRUE(exporter::export_txt(*db_, interview_options("linked.txt")));
  // The link must survive and the new text must be readable through it, which means the file in
  // "kept" was the one updated, with its 0640 permissions unchanged.
  EXPECT_TRUE(fs::is_symlink(out / "linked.txt"));
  EXPECT_EQ(read_bytes(out / "linked.txt").substr(0, 9), "# Wywiad:");
  EXPECT_EQ(testing_support::permission_bits(kept / "transcript.txt"), 0640u);
  // Both folders are listed because a leftover could lie beside the link or beside its target.
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"linked.txt", "private.srt"}));
  EXPECT_EQ(names_in(kept), (std::vector<std::string>{"transcript.txt"}));
}

// The limit counts bytes, not characters. 120 two-byte letters and ".txt" make 244 bytes, and 251
// letters with the same ending make exactly 255, the longest name allowed. An export that needs a
// temporary name cannot simply add to a name this long.
TEST_F(TextExports, NamesUpToTheSystemLimitExport) {
  save_interview();
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";
  for (const std::string& name : {accented + ".txt", std::string(251, 'n') + ".txt"}) {
    SCOPED_TRACE(name.size());
    const auto done = exporter::export_txt(*db_, interview_options(name));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_bytes(dir_ / "out" / name).substr(0, 9), "# Wywiad:");
  }
  // One file for each name and nothing else, so no temporary file stays behind.
  EXPECT_EQ(names_in(dir_ / "out").size(), 2u);
}

}  // namespace
