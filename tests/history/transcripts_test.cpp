// Saving, opening, listing, renaming and deleting transcripts, and the two statistics rules.
#include "library_fixture.h"

namespace {

using history_testing::LibraryTest;
using history_testing::segment;

using Transcripts = LibraryTest;

// Compares the whole JSON text, so the order of the keys is checked along with the values. The
// figures come from saving: the last end gives 2500 ms, and the texts give 2 + 3 = 5 words.
// Letters outside ASCII are written as they are, not as escapes.
TEST_F(Transcripts, DetailIsTheSummaryKeysThenPromptSegmentsAndSpeakers) {
  {
    auto lock = db_->lock();
    const std::vector<common::Segment> segments = {
        {0, 1200, "Hi there.", 77},  // a speaker id from the caller is not stored
        {1200, 2500, "Zażółć gęślą jaźń", std::nullopt},
    };
    // Saving works on the connection of a lock the caller holds, whereas the later calls take the
    // HistoryDb itself.
    ASSERT_TRUE(history::save_transcript(lock.connection(), {.id = "job_1",
                                                             .file_path = "/m/talk.mp4",
                                                             .file_name = "talk.mp4",
                                                             .model = "large",
                                                             .language = "pl",
                                                             .initial_prompt = "Names: Ola",
                                                             .source_type = common::SourceType::Url,
                                                             .source_url = "https://example.org/t.mp4",
                                                             .segments = segments}));
  }
  const auto speaker = history::create_speaker(*db_, "job_1", "Ola");
  ASSERT_TRUE(speaker);
  // This speaker id is a real row made after the save. In the output only segment 1 has an id, and
  // the caller's 77 for segment 0 comes out as null.
  ASSERT_TRUE(history::assign_segment_speaker(*db_, "job_1", 1, speaker->id));

  EXPECT_EQ(common::dump_compact(common::Json(detail("job_1"))),
            R"({"id":"job_1","fileName":"talk.mp4","filePath":"/m/talk.mp4","model":"large","language":"pl",)"
            R"("durationMs":2500,"wordCount":5,"createdAt":1700000000,"sourceType":"url",)"
            R"("sourceUrl":"https://example.org/t.mp4","initialPrompt":"Names: Ola","segments":[)"
            R"({"startMs":0,"endMs":1200,"text":"Hi there.","speakerId":null},)"
            R"({"startMs":1200,"endMs":2500,"text":"Zażółć gęślą jaźń","speakerId":)" +
                std::to_string(speaker->id) + R"(}],"speakers":[{"id":)" + std::to_string(speaker->id) +
                R"(,"name":"Ola","color":"#F5A623"}]})");
}

TEST_F(Transcripts, EmptyTranscriptHasEmptyListsAndZeroFigures) {
  save("empty", {});
  // Fields without a value are written as null, and empty lists as [], so the set of keys is the
  // same for every transcript.
  EXPECT_EQ(common::dump_compact(common::Json(detail("empty"))),
            R"({"id":"empty","fileName":"empty.wav","filePath":"/media/empty.wav","model":"small","language":"auto",)"
            R"("durationMs":0,"wordCount":0,"createdAt":1700000000,"sourceType":"file","sourceUrl":null,)"
            R"("initialPrompt":null,"segments":[],"speakers":[]})");
}

TEST_F(Transcripts, UnknownIdIsNotFound) {
  const auto missing = history::get_transcript(*db_, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "transcript not found");
}

// Saving counts Unicode white-space runs; the upkeep after an edit counts U+0020 separators in text
// trimmed of spaces only. The two really differ and both are kept.
TEST_F(Transcripts, SaveAndUpkeepCountWordsByTheirOwnRules) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::int64_t at_save;
    std::int64_t after_upkeep;
  };
  // In the first case saving counts 2 + 2 = 4. Upkeep sees three separators between "Hello," and
  // "world", which make four words, and takes "a\tb" as one, so it gets 5. A no-break space splits
  // words at saving but not at upkeep. A lone tab is no word at saving, but it is not empty once
  // spaces are trimmed, so upkeep counts one.
  const Case cases[] = {
      {"runs of spaces and a tab", {"Hello,   world", "a\tb"}, 4, 5},
      {"spaces around", {"  lead and trail  "}, 3, 3},
      {"blank texts", {"", "   "}, 0, 0},
      {"no-break space", {"a\u00A0b"}, 2, 1},
      {"only a tab", {"\t"}, 0, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "words" + std::to_string(n++);
    std::vector<common::Segment> segments;
    // Segments of half a second start one second apart, so they are in order and do not overlap.
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      segments.push_back(
          segment(static_cast<std::int64_t>(i) * 1000, static_cast<std::int64_t>(i) * 1000 + 500, c.texts[i]));
    }
    save(id, segments);
    EXPECT_EQ(detail(id).summary.word_count, c.at_save);
    {
      auto lock = db_->lock();
      // Calls the upkeep directly, so the count changes by its rule alone and not through an edit
      // of the text.
      ASSERT_TRUE(history::recompute_transcript_stats(lock.connection(), id));
    }
    EXPECT_EQ(detail(id).summary.word_count, c.after_upkeep);
  }
}

// The first segment ends at 6000, after the last one's 5000, so the two rules give different
// durations for the same segments.
TEST_F(Transcripts, SaveTakesTheLastEndWhileUpkeepTakesTheLargest) {
  save("t", {segment(0, 6000, "long one"), segment(1000, 5000, "inside")});
  EXPECT_EQ(detail("t").summary.duration_ms, 5000);
  // A text edit changes no time, yet it recomputes the figures and so moves the duration from 5000
  // to 6000.
  ASSERT_TRUE(history::update_segment_text(*db_, "t", 1, "still inside"));
  EXPECT_EQ(detail("t").summary.duration_ms, 6000);
}

TEST_F(Transcripts, SavingAnIdTwiceFailsAndKeepsTheFirst) {
  save("dup", {segment(0, 100, "first")});
  // The lock is held to the end of the test, so the checks below query its connection directly and
  // do not go through the fixture's helpers.
  auto lock = db_->lock();
  const std::vector segments{segment(0, 5, "x"), segment(5, 10, "y")};
  const auto again = history::save_transcript(lock.connection(), {.id = "dup",
                                                                  .file_path = "/other",
                                                                  .file_name = "other",
                                                                  .model = "tiny",
                                                                  .language = "en",
                                                                  .segments = segments});
  ASSERT_FALSE(again);
  // The caller gets SQLite's own message for the broken constraint, unchanged.
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: transcripts.id");
  auto count = lock.connection().prepare("SELECT COUNT(*), MAX(text) FROM segments WHERE transcript_id = 'dup'");
  ASSERT_TRUE(count);
  // An error and a missing row both end up as false here, so the columns are read only when there
  // is a row.
  ASSERT_TRUE(count->step().value_or(false));
  EXPECT_EQ(count->column_int64(0), 1);
  // With a count of one, MAX(text) is that segment's text, which shows that the first save's
  // segment stayed and neither new one was added.
  EXPECT_EQ(count->column_text(1), "first");
  // A failure that is not the search index's leaves the index in place.
  auto triggers = lock.connection().prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'segment_search%'");
  ASSERT_TRUE(triggers && triggers->step().value_or(false));
  EXPECT_EQ(triggers->column_int64(0), 3);
}

TEST_F(Transcripts, FailureHalfWayThroughASaveLeavesNoTrace) {
  // The third segment's insert fails, after the transcript row and two segments went in.
  execute(
      "CREATE TEMP TRIGGER fail_third BEFORE INSERT ON main.segments WHEN NEW.idx = 2 "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  const std::vector segments = {segment(0, 1, "a"), segment(1, 2, "b"), segment(2, 3, "c"), segment(3, 4, "d")};
  {
    auto lock = db_->lock();
    const auto saved = history::save_transcript(
        lock.connection(),
        {.id = "half", .file_path = "/m", .file_name = "m", .model = "tiny", .language = "en", .segments = segments});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "injected failure");
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transcripts"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segments"), 0);

  // The same id can be saved once the trigger is gone. A transcript row left behind would make
  // this fail on the unique id.
  execute("DROP TRIGGER fail_third");
  save("half", segments);
  EXPECT_EQ(texts("half"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(Transcripts, ListsNewestFirstWithEverySummaryKey) {
  // The clock is set in milliseconds, while createdAt comes out in seconds, so this save shows
  // 1000000000. The order of saving, old, new, middle, is neither the expected order nor its
  // reverse, so sorting by insertion could not pass.
  common::set_fake_clock(1'000'000'000'000);
  save("old", {segment(0, 10, "one")});
  common::set_fake_clock(3'000'000'000'000);
  save("new", {});
  common::set_fake_clock(2'000'000'000'000);
  save("middle", {});

  const auto list = history::list_transcripts(*db_);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "new");
  EXPECT_EQ((*list)[1].id, "middle");
  // A list entry holds the summary alone: the prompt, segments and speakers of the detail are left
  // out.
  EXPECT_EQ(common::dump_compact(common::Json((*list)[2])),
            R"({"id":"old","fileName":"old.wav","filePath":"/media/old.wav","model":"small","language":"auto",)"
            R"("durationMs":10,"wordCount":1,"createdAt":1000000000,"sourceType":"file","sourceUrl":null})");
}

TEST_F(Transcripts, RenameTrimsAndRefusesABlankName) {
  save("t", {});
  // The name ends in U+3000, the ideographic space, so trimming must know Unicode white space and
  // not just ASCII. The space inside the name is kept.
  ASSERT_TRUE(history::rename_transcript(*db_, "t", " \t New name\u3000"));
  EXPECT_EQ(detail("t").summary.file_name, "New name");

  // Nothing is left of this name after trimming. It is refused, and the earlier name stays.
  const auto blank = history::rename_transcript(*db_, "t", " \n ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "name cannot be empty");
  EXPECT_EQ(detail("t").summary.file_name, "New name");

  EXPECT_EQ(history::rename_transcript(*db_, "missing", "x").error(), "transcript not found");
}

// The rows of "gone" are counted directly in both tables, since rows left behind would no longer
// be reachable through their transcript. "kept" shows that the delete does not spread to others.
TEST_F(Transcripts, DeleteRemovesSegmentsAndSpeakersAndRefusesUnknownIds) {
  save("gone", {segment(0, 10, "a"), segment(10, 20, "b")});
  save("kept", {segment(0, 10, "c")});
  ASSERT_TRUE(history::create_speaker(*db_, "gone", "Ann"));
  ASSERT_TRUE(history::create_speaker(*db_, "kept", "Bob"));

  ASSERT_TRUE(history::delete_transcript(*db_, "gone"));
  EXPECT_FALSE(history::get_transcript(*db_, "gone"));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segments WHERE transcript_id = ?1", "gone"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM speakers WHERE transcript_id = ?1", "gone"), 0);
  EXPECT_EQ(detail("kept").speakers.size(), 1u);

  EXPECT_EQ(history::delete_transcript(*db_, "never-there").error(), "transcript not found");
  // A second delete of the same id answers like an id that was never there.
  EXPECT_EQ(history::delete_transcript(*db_, "gone").error(), "transcript not found");
}

TEST_F(Transcripts, FailedDeleteKeepsTheSegments) {
  save("t", {segment(0, 10, "a")});
  // The refusal hits the transcript's own row. If its segments were removed in a separate step,
  // that step has to be undone too for "a" to be found below.
  execute(
      "CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON main.transcripts "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  const auto deleted = history::delete_transcript(*db_, "t");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "injected failure");
  EXPECT_EQ(texts("t"), std::vector<std::string>{"a"});
}

// Deleting a transcript removes the media file the library made for it in `imports`, and no other.
class MediaOnDelete : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::filesystem::create_directories(imports_);
  }

  // A transcript whose media is `media`, a file made here holding `media`'s name.
  void save_with_media(const std::string& id, const std::filesystem::path& media, bool make_file = true) {
    // The file's content is its own name; the tests here only ask whether the file is still there.
    if (make_file) testing_support::write_text(media, media.filename().string());
    save(id, {segment(0, 10, "a")}, media.string());
  }

  // These paths are built while the fixture is constructed, before SetUp runs, so dir_ must
  // already have its value by then.
  const std::filesystem::path imports_ = dir_ / "data" / "imports";
  const std::filesystem::path user_ = dir_ / "Videos";
};

TEST_F(MediaOnDelete, OnlyTheLibrarysOwnUnsharedMediaGoes) {
  namespace fs = std::filesystem;
  fs::create_directories(user_);
  fs::create_directories(imports_ / "folder");
  testing_support::write_text(user_ / "linked-target.mp4", "the user's");
  fs::create_symlink(user_ / "linked-target.mp4", imports_ / "murmz_3__link.mp4");

  // Only a real file directly inside imports is removed. The copy in a subfolder stays, and so
  // does a link in imports whose target lies elsewhere. made_here is false for the link because it
  // was created above.
  const struct {
    const char* name;
    std::string id;
    fs::path media;
    bool made_here;
    bool removed;
  } cases[] = {
      {"imported, used by no other", "imported", imports_ / "murmz_1__clip.wav", true, true},
      {"the user's own file", "users", user_ / "talk.mp4", true, false},
      {"in a folder inside imports", "nested", imports_ / "folder" / "murmz_2__clip.wav", true, false},
      {"a link in imports to the user's file", "link", imports_ / "murmz_3__link.mp4", false, false},
  };
  for (const auto& c : cases) {
    save_with_media(c.id, c.media, c.made_here);
    ASSERT_TRUE(history::delete_transcript(*db_, c.id, imports_)) << c.name;
    // symlink_status looks at the link itself. A plain exists would follow it and report on the
    // target instead.
    EXPECT_EQ(!fs::exists(fs::symlink_status(c.media)), c.removed) << c.name;
  }
  // The target keeps its content, so deleting the transcript did not reach through the link.
  EXPECT_EQ(testing_support::read_text(user_ / "linked-target.mp4"), "the user's");

  // Without the imports folder no file goes.
  save_with_media("no-folder", imports_ / "murmz_4__clip.wav");
  // The folder argument is optional. Without it only the rows go, even for media that would
  // otherwise qualify.
  ASSERT_TRUE(history::delete_transcript(*db_, "no-folder"));
  EXPECT_TRUE(fs::exists(imports_ / "murmz_4__clip.wav"));
}

TEST_F(MediaOnDelete, SharedMediaStaysUntilItsLastTranscriptGoes) {
  namespace fs = std::filesystem;
  const fs::path media = imports_ / "murmz_5__clip.wav";
  // A linked folder gives the same file a second path, so comparing path strings alone would miss
  // that "other spelling" still uses it.
  fs::create_directory_symlink(imports_, dir_ / "imports-link");
  save_with_media("imported", media);
  save_with_media("same path", media, false);
  save_with_media("other spelling", dir_ / "imports-link" / "murmz_5__clip.wav", false);

  ASSERT_TRUE(history::delete_transcript(*db_, "imported", imports_));
  ASSERT_TRUE(history::delete_transcript(*db_, "same path", imports_));
  EXPECT_TRUE(fs::exists(media)) << "another transcript still names it through a linked folder";
  // The last transcript names the file through the linked folder. The path still has to be
  // recognised as lying in imports, or the file would be left behind with no transcript.
  ASSERT_TRUE(history::delete_transcript(*db_, "other spelling", imports_));
  EXPECT_FALSE(fs::exists(media));
}

// The media may go only once the row is really deleted. Removed any earlier, a refused delete
// would leave a transcript whose file is gone.
TEST_F(MediaOnDelete, AFailedDeleteKeepsTheMedia) {
  const std::filesystem::path media = imports_ / "murmz_6__clip.wav";
  save_with_media("t", media);
  execute(
      "CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON main.transcripts "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  ASSERT_FALSE(history::delete_transcript(*db_, "t", imports_));
  EXPECT_TRUE(std::filesystem::exists(media));
}

}  // namespace
