// Opening the library file: a new file, an old file to upgrade, a damaged file to move aside, and a
// healthy file that this run cannot use.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "history/history.h"
#include "support/rename_refusal.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using common::sqlite::Connection;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Exercises opening, upgrading and quarantining the library file, mostly on real files in a
// temporary folder. Tests prepare a file through a raw connection, plain bytes or a rewritten
// index, close it, and then call history::open or quarantine_db and inspect what is left. Whatever
// the starting point, a successful open must end in the schema that expect_current_schema
// describes. Captured stderr tells a quiet open from one that moved a file aside. Quarantine names
// contain the time, so the tests that predict one hold a FakeClock while the file is moved.
constexpr std::uint64_t kNowMs = 1'700'000'123'456;
// The name carries whole seconds: 1'700'000'123'456 ms divided by 1000, with the 456 ms dropped.
constexpr const char* kQuarantined = "history.corrupt-1700000123.db";

// Sets the fixed time for one scope. The destructor also runs when a failed ASSERT returns early,
// so the time does not leak into later tests.
class FakeClock {
 public:
  FakeClock() { common::set_fake_clock(kNowMs); }
  ~FakeClock() { common::set_fake_clock(std::nullopt); }
};

// Opens the file without going through history::open, so no schema is created and nothing is
// upgraded or moved aside. A failure is recorded and an empty Connection returned, which lets the
// caller carry on to its own checks.
Connection raw_connection(const fs::path& path) {
  auto connection = Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(connection) << connection.error().message;
  return connection ? std::move(*connection) : Connection();
}

// Collects the first column of each row as text, so numbers are compared as strings such as "1".
// On an error it records a failure and returns the rows read so far. A bound value is passed only
// when it is not empty.
std::vector<std::string> strings_of(Connection& connection, const std::string& sql, const std::string& bound = "") {
  std::vector<std::string> values;
  auto query = connection.prepare(sql);
  EXPECT_TRUE(query) << query.error();
  if (!query) return values;
  if (!bound.empty()) query->bind(1, std::string_view(bound));
  while (true) {
    // Three outcomes: an error, false at the end of the rows, or true with a row to read.
    const auto row = query->step();
    EXPECT_TRUE(row) << row.error();
    if (!row || !*row) return values;
    values.push_back(query->column_text(0));
  }
}

std::vector<std::string> columns(Connection& connection, const std::string& table) {
  return strings_of(connection, "SELECT name FROM pragma_table_info(?1)", table);
}

// Order counts. source_type and source_url stand last because a column added to an existing table
// goes to the end; in this order an upgraded file and a new one give the same list.
const std::vector<std::string> kTranscriptColumns = {"id",         "file_path",      "file_name",   "model",
                                                     "language",   "initial_prompt", "duration_ms", "word_count",
                                                     "created_at", "source_type",    "source_url"};
// speaker_id is last for the same reason: the old segments table in the upgrade test ends with
// edited.
const std::vector<std::string> kSegmentColumns = {"id",     "transcript_id", "idx",    "start_ms",
                                                  "end_ms", "text",          "edited", "speaker_id"};
const std::vector<std::string> kSpeakerColumns = {"id", "transcript_id", "name", "color", "created_at"};

void expect_current_schema(Connection& connection) {
  EXPECT_EQ(columns(connection, "transcripts"), kTranscriptColumns);
  EXPECT_EQ(columns(connection, "segments"), kSegmentColumns);
  EXPECT_EQ(columns(connection, "speakers"), kSpeakerColumns);
  // SQLite names the indexes it makes for keys with a sqlite_ prefix; they are left out so that
  // only the named ones count. Tables of the search index are not checked here.
  EXPECT_EQ(strings_of(connection,
                       "SELECT name FROM sqlite_master WHERE type = 'index' "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"idx_segments_transcript_idx", "idx_speakers_transcript"}));
}

// The fixed seed gives the same bytes in each run, so a failure can be repeated.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

TEST(HistoryOpen, CreatesANewLibraryWithTheFullSchema) {
  TempDir dir;
  testing::internal::CaptureStderr();
  // The data folder does not exist yet, so opening has to create it as well.
  auto connection = history::open(dir / "data" / "history.db");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(connection) << connection.error();
  expect_current_schema(*connection);
  // SQLite keeps this setting per connection, not in the file, so it must be read on the
  // connection that open returned.
  EXPECT_EQ(strings_of(*connection, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
}

TEST(HistoryOpen, ReopensACurrentLibrarySilently) {
  TempDir dir;
  // The returned connection is a temporary and is closed within this statement, so the next open
  // finds a finished file that nobody holds.
  ASSERT_TRUE(history::open(dir / "history.db"));
  testing::internal::CaptureStderr();
  auto again = history::open(dir / "history.db");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(again) << again.error();
  expect_current_schema(*again);
}

TEST(HistoryOpen, InMemoryLibraryHasTheFullSchema) {
  auto connection = history::open_in_memory();
  ASSERT_TRUE(connection) << connection.error();
  expect_current_schema(*connection);
}

TEST(HistoryOpen, UpgradesAnOldLibraryKeepingItsRows) {
  TempDir dir;
  {
    // The inner scope closes this connection before history::open upgrades the file.
    Connection old = raw_connection(dir / "history.db");
    // This layout lacks the source columns, speaker_id, the speakers table and the search index,
    // so the upgrade has to supply all of them. One row has edited set to 1, to show that the flag
    // survives.
    ASSERT_TRUE(old.execute(R"sql(
      CREATE TABLE transcripts (id TEXT PRIMARY KEY, file_path TEXT NOT NULL, file_name TEXT NOT NULL,
        model TEXT NOT NULL, language TEXT NOT NULL, initial_prompt TEXT,
        duration_ms INTEGER NOT NULL DEFAULT 0, word_count INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL);
      CREATE TABLE segments (id INTEGER PRIMARY KEY AUTOINCREMENT,
        transcript_id TEXT NOT NULL REFERENCES transcripts(id) ON DELETE CASCADE,
        idx INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, text TEXT NOT NULL,
        edited INTEGER NOT NULL DEFAULT 0);
      CREATE INDEX idx_segments_transcript_idx ON segments(transcript_id, idx);
      INSERT INTO transcripts VALUES ('job_old', '/m/old.mp3', 'old.mp3', 'base', 'de', 'Namen', 4200, 3, 1600000000);
      INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text, edited)
        VALUES ('job_old', 0, 0, 1500, 'Guten Tag', 0), ('job_old', 1, 1500, 4200, 'zusammen', 1);
    )sql"));
  }
  auto connection = history::open(dir / "history.db");
  ASSERT_TRUE(connection) << connection.error();
  expect_current_schema(*connection);

  history::HistoryDb db(std::move(*connection));
  const auto detail = history::get_transcript(db, "job_old");
  ASSERT_TRUE(detail) << detail.error();
  // Old values come back unchanged, while the added columns take their defaults: sourceType "file"
  // and null for sourceUrl and speakerId.
  EXPECT_EQ(common::dump_compact(common::Json(*detail)),
            R"({"id":"job_old","fileName":"old.mp3","filePath":"/m/old.mp3","model":"base","language":"de",)"
            R"("durationMs":4200,"wordCount":3,"createdAt":1600000000,"sourceType":"file","sourceUrl":null,)"
            R"("initialPrompt":"Namen","segments":[{"startMs":0,"endMs":1500,"text":"Guten Tag","speakerId":null},)"
            R"({"startMs":1500,"endMs":4200,"text":"zusammen","speakerId":null}],"speakers":[]})");
  // The search check further down takes the index rowid modulo 4294967296, which is 2 to the power
  // 32. Index rowids hold a transcript key in the upper bits and the segment id in the lower 32,
  // so key 1 and segment 2 give 4294967298, and the remainder is 2 again.
  auto lock = db.lock();
  // The edited flag is not part of the JSON answer, so it is read from the table.
  EXPECT_EQ(strings_of(lock.connection(), "SELECT edited FROM segments ORDER BY idx"),
            (std::vector<std::string>{"0", "1"}));
  // The stored texts went into the new search index.
  EXPECT_EQ(strings_of(lock.connection(),
                       "SELECT rowid % 4294967296 FROM segment_search WHERE segment_search MATCH '\"amm\"'"),
            strings_of(lock.connection(), "SELECT id FROM segments WHERE text = 'zusammen'"));
}

// A library holding one saved transcript ("job_before": "Guten Tag", "zusammen") whose search
// index `rewrite` turns into what an earlier version made; then opened again, which must say nothing.
common::Result<Connection> reopened_after_index_of_earlier_version(const fs::path& dir, const char* rewrite) {
  {
    // The inner scope ends the lock and closes the database before the second open, which must
    // find the rewritten index on disk.
    auto connection = history::open(dir / "history.db");
    if (!connection) return common::fail(connection.error());
    history::HistoryDb db(std::move(*connection));
    auto lock = db.lock();
    const std::vector<common::Segment> segments = {{0, 1000, "Guten Tag", std::nullopt},
                                                   {1000, 2000, "zusammen", std::nullopt}};
    MU_CHECK(history::save_transcript(lock.connection(), {.id = "job_before",
                                                          .file_path = "/m/a.mp3",
                                                          .file_name = "a.mp3",
                                                          .model = "base",
                                                          .language = "de",
                                                          .segments = segments}));
    // Runs after the save, so the rewrite works on a library that already holds segment rows and a
    // current index.
    MU_CHECK(lock.connection().execute(rewrite));
  }
  // Covers only the second open: replacing an index is normal work and must not be logged like
  // damage.
  testing::internal::CaptureStderr();
  auto connection = history::open(dir / "history.db");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return connection;
}

// The index as the version before made it: keyed by segment row id, with its own triggers.
constexpr const char* kIndexKeyedBySegment = R"sql(
      DROP TRIGGER segment_search_insert; DROP TRIGGER segment_search_delete; DROP TRIGGER segment_search_update;
      DROP TABLE segment_search; DROP VIEW segment_search_content; DROP TABLE segment_search_keys;
      CREATE VIRTUAL TABLE segments_fts USING fts5(
        text, content='segments', content_rowid='id', tokenize='trigram', detail='none', columnsize=0);
      CREATE TRIGGER segments_fts_insert AFTER INSERT ON segments BEGIN
        INSERT INTO segments_fts(rowid, text) VALUES (new.id, new.text);
      END;
      CREATE TRIGGER segments_fts_delete AFTER DELETE ON segments BEGIN
        INSERT INTO segments_fts(segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
      END;
      CREATE TRIGGER segments_fts_update AFTER UPDATE OF text ON segments BEGIN
        INSERT INTO segments_fts(segments_fts, rowid, text) VALUES ('delete', old.id, old.text);
        INSERT INTO segments_fts(rowid, text) VALUES (new.id, new.text);
      END;
      INSERT INTO segments_fts(segments_fts) VALUES ('rebuild');
    )sql";

TEST(HistoryOpen, ReplacesTheSearchIndexOfTheVersionBefore) {
  TempDir dir;
  auto connection = reopened_after_index_of_earlier_version(dir.path(), kIndexKeyedBySegment);
  ASSERT_TRUE(connection) << connection.error();
  expect_current_schema(*connection);
  // The pattern covers the old index table, the helper tables FTS5 creates under its name, and the
  // three triggers. A trigger left behind would make later edits fail, since it writes to a table
  // that is gone.
  EXPECT_EQ(strings_of(*connection, "SELECT name FROM sqlite_master WHERE name LIKE 'segments_fts%'"),
            std::vector<std::string>{});

  history::HistoryDb db(std::move(*connection));
  // "USAM" lies inside "zusammen", so this needs a match within a word and without regard to case.
  // A failed search falls back to an empty list, which differs from the expected id.
  EXPECT_EQ(history::search_transcripts(db, "USAM").value_or(std::vector<std::string>{}),
            std::vector<std::string>{"job_before"});
  // Editing a segment makes the new triggers take the old text out of the index and put the new
  // one in.
  ASSERT_TRUE(history::update_segment_text(db, "job_before", 1, "auseinander"));
  // Here no match is the right answer, so the fallback is a dummy entry; an empty one would let a
  // failed search pass.
  EXPECT_EQ(history::search_transcripts(db, "usam").value_or(std::vector<std::string>{"failed"}),
            std::vector<std::string>{});
  EXPECT_EQ(history::search_transcripts(db, "einan").value_or(std::vector<std::string>{}),
            std::vector<std::string>{"job_before"});
}

// The index as the version before made it: trigrams keyed by transcript, no words, and triggers
// of the same names that know nothing of words.
constexpr const char* kIndexWithoutWords = R"sql(
      DROP TABLE segment_words; DROP TABLE segment_word_keys; DROP TABLE segment_words_pending;
      DROP TRIGGER segment_search_insert; DROP TRIGGER segment_search_delete; DROP TRIGGER segment_search_update;
      CREATE TRIGGER segment_search_insert AFTER INSERT ON segments BEGIN
        INSERT OR IGNORE INTO segment_search_keys (transcript_id) VALUES (new.transcript_id);
        INSERT INTO segment_search(rowid, text) VALUES (
          ((SELECT key FROM segment_search_keys WHERE transcript_id = new.transcript_id) << 32) + new.id, new.text);
      END;
      CREATE TRIGGER segment_search_delete AFTER DELETE ON segments BEGIN
        INSERT INTO segment_search(segment_search, rowid, text) VALUES ('delete',
          ((SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id) << 32) + old.id, old.text);
      END;
      CREATE TRIGGER segment_search_update AFTER UPDATE OF text, transcript_id ON segments BEGIN
        INSERT INTO segment_search(segment_search, rowid, text) VALUES ('delete',
          ((SELECT key FROM segment_search_keys WHERE transcript_id = old.transcript_id) << 32) + old.id, old.text);
        INSERT OR IGNORE INTO segment_search_keys (transcript_id) VALUES (new.transcript_id);
        INSERT INTO segment_search(rowid, text) VALUES (
          ((SELECT key FROM segment_search_keys WHERE transcript_id = new.transcript_id) << 32) + new.id, new.text);
      END;
    )sql";

TEST(HistoryOpen, AddsTheWordIndexToTheSearchIndexOfTheVersionBefore) {
  TempDir dir;
  auto connection = reopened_after_index_of_earlier_version(dir.path(), kIndexWithoutWords);
  ASSERT_TRUE(connection) << connection.error();
  expect_current_schema(*connection);
  // The join demands that the indexed word also has its row in the key table. One segment contains
  // "zusammen", hence 1.
  EXPECT_EQ(strings_of(*connection,
                       "SELECT COUNT(*) FROM segment_words JOIN segment_word_keys ON word_key = segment_words.rowid "
                       "WHERE segment_words MATCH 'zusammen'"),
            std::vector<std::string>{"1"});

  history::HistoryDb db(std::move(*connection), {.search_unproven_limit = 1'000'000});
  EXPECT_EQ(history::search_transcripts(db, "ZUSAMMEN").value_or(std::vector<std::string>{}),
            std::vector<std::string>{"job_before"});
  // Tests the triggers, not only the tables. The old ones have the same names, so creating
  // triggers only where none exist would keep them, and this edit would never reach the word
  // index.
  ASSERT_TRUE(history::update_segment_text(db, "job_before", 1, "auseinander"));
  EXPECT_EQ(history::search_transcripts(db, "zusammen").value_or(std::vector<std::string>{"failed"}),
            std::vector<std::string>{});
  EXPECT_EQ(history::search_transcripts(db, "auseinander").value_or(std::vector<std::string>{}),
            std::vector<std::string>{"job_before"});
}

// A valid library whose first page (the schema) is overwritten with garbage.
std::string library_with_broken_schema_page(const fs::path& scratch) {
  // The temporary connection closes here, so the bytes read next are those of a finished file.
  EXPECT_TRUE(history::open(scratch).has_value());
  std::string bytes = read_text(scratch);
  // Starts at 100 because a SQLite file begins with a 100-byte header. With the header intact the
  // file still looks like a database, and the damage shows only when the schema is read, unlike
  // with random bytes. The second bound keeps the loop inside a file shorter than 4096 bytes.
  for (std::size_t i = 100; i < 4096 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
  return bytes;
}

TEST(HistoryOpen, MovesADamagedFileAsideAndStartsANewLibrary) {
  struct Case {
    const char* name;
    bool random;
    const char* message;  // what the schema step reports, or null for any text
  };
  // Random bytes have no valid header, which gives one fixed message. Which error the broken page
  // gives is left open, so there only the start of the log line is compared.
  const Case cases[] = {
      {"random bytes", true, "file is not a database"},
      {"broken schema page", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeClock clock;
    // The original bytes are kept to compare with the quarantined file. The scratch library has
    // its own name, so it does not get in the way of history.db.
    const std::string bytes = c.random ? random_bytes(8192) : library_with_broken_schema_page(dir / "scratch.db");
    write_text(dir / "history.db", bytes);

    testing::internal::CaptureStderr();
    auto connection = history::open(dir / "history.db");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connection) << connection.error();

    const std::string prefix = "[history] schema init failed, quarantining db: ";
    if (c.message != nullptr) {
      EXPECT_EQ(log, prefix + c.message + "\n");
    } else {
      // Searching backwards from position 0 can only match at the very start, so this means
      // "begins with".
      EXPECT_EQ(log.rfind(prefix, 0), 0u) << log;
    }
    // The damaged file must be kept byte for byte, so that its data could still be recovered.
    EXPECT_EQ(read_text(dir / kQuarantined), bytes);
    expect_current_schema(*connection);
    history::HistoryDb db(std::move(*connection));
    // An empty list shows that the new library can be read, beyond having the right tables.
    const auto list = history::list_transcripts(db);
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->empty());
  }
}

TEST(HistoryOpen, LockedLibraryFailsWithoutBeingMovedAside) {
  TempDir dir;
  const fs::path path = dir / "history.db";
  {
    // The scope closes this connection, so that the holder below can get its exclusive lock.
    auto connection = history::open(path);
    ASSERT_TRUE(connection) << connection.error();
    history::HistoryDb db(std::move(*connection));
    auto lock = db.lock();
    ASSERT_TRUE(history::save_transcript(
        lock.connection(),
        {.id = "kept", .file_path = "/m/a.wav", .file_name = "a.wav", .model = "tiny", .language = "en"}));
  }
  Connection holder = raw_connection(path);
  // Keeps other connections from reading or writing until the ROLLBACK, so the library is healthy
  // but cannot be used.
  ASSERT_TRUE(holder.execute("BEGIN EXCLUSIVE"));

  testing::internal::CaptureStderr();
  // The short timeout bounds the wait for a lock that will not be released in this test.
  auto locked = history::open(path, {.busy_timeout_ms = 50});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "database is locked");
  // Looks at each name in the folder instead of one predicted name, because no fake clock is set
  // here. Moving a locked file aside would make a healthy library seem to vanish.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos) << entry.path();
  }

  ASSERT_TRUE(holder.execute("ROLLBACK"));
  auto later = history::open(path);
  ASSERT_TRUE(later) << later.error();
  history::HistoryDb db(std::move(*later));
  // Once the lock is gone the same file opens with its transcript, so the failed attempt changed
  // nothing that matters.
  EXPECT_TRUE(history::get_transcript(db, "kept"));
}

TEST(HistoryQuarantine, MovesSideFilesWithTheDatabaseAndNeverReplacesAnEarlierOne) {
  TempDir dir;
  FakeClock clock;
  const fs::path path = dir / "history.db";
  // Plain text will do, since quarantining is called directly and has to move the files whatever
  // they contain.
  write_text(path, "bad");
  write_text(dir / "history.db-journal", "journal");
  write_text(dir / "history.db-wal", "wal");
  // Earlier quarantines in the same second: one holds the plain name, one only a side-file name.
  write_text(dir / kQuarantined, "first");
  // A name counts as taken when any file of its set exists. The plain name is held by a database
  // and "-1" by a -wal file alone, so the next free name is "-2".
  write_text(dir / "history.corrupt-1700000123-1.db-wal", "second");

  ASSERT_TRUE(history::quarantine_db(path));

  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir / "history.db-journal"));
  EXPECT_FALSE(fs::exists(dir / "history.db-wal"));
  EXPECT_EQ(read_text(dir / kQuarantined), "first");
  EXPECT_EQ(read_text(dir / "history.corrupt-1700000123-1.db-wal"), "second");
  // All three files get the same new base name. SQLite finds a journal or WAL by the database name
  // plus a suffix, so files numbered apart would no longer belong together.
  EXPECT_EQ(read_text(dir / "history.corrupt-1700000123-2.db"), "bad");
  EXPECT_EQ(read_text(dir / "history.corrupt-1700000123-2.db-journal"), "journal");
  EXPECT_EQ(read_text(dir / "history.corrupt-1700000123-2.db-wal"), "wal");
}

// Runs in a child under the rename-refusing library only (see the next test).
TEST(HistoryOpen, QuarantinesWhereTheNoReplaceRenameIsRefused) {
  // Empty in a normal run, which then skips. In the child it holds the counts at the start, needed
  // for the comparison at the end.
  const auto before = testing_support::rename_refusal_counts();
  if (!before) GTEST_SKIP() << "runs in a child on a file system that refuses the no-replace rename";
  TempDir dir;
  FakeClock clock;
  const std::string damaged = random_bytes(8192);
  write_text(dir / "history.db", damaged);
  // Earlier quarantines of the same second: one holds the plain name, one only a side-file name.
  write_text(dir / kQuarantined, "an earlier damaged library");
  write_text(dir / "history.corrupt-1700000123-1.db-journal", "an earlier journal");

  testing::internal::CaptureStderr();
  auto connection = history::open(dir / "history.db");
  // The text is not checked here, but the capture has to be ended.
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(connection) << connection.error();
  expect_current_schema(*connection);
  EXPECT_EQ(read_text(dir / kQuarantined), "an earlier damaged library");
  EXPECT_EQ(read_text(dir / "history.corrupt-1700000123-1.db-journal"), "an earlier journal");
  // The "-1" name must not keep a database file after being passed over, or the earlier journal
  // would appear to belong to it.
  EXPECT_FALSE(fs::exists(dir / "history.corrupt-1700000123-1.db"));
  EXPECT_EQ(read_text(dir / "history.corrupt-1700000123-2.db"), damaged);

  // Without this check the test could pass by way of an ordinary rename and prove nothing about
  // the fallback.
  testing_support::expect_the_fallback_was_taken(*before);
}

TEST(HistoryQuarantine, WorksOnFileSystemsThatRefuseTheNoReplaceRename) {
  // Both ways around the refused rename get a run: linking the file, and copying it when links are
  // refused too.
  for (const bool refuse_links : {false, true}) {
    SCOPED_TRACE(refuse_links ? "hard links refused too: files are copied" : "files are linked");
    // The string names the test above and has to change with it if that test is renamed.
    EXPECT_TRUE(testing_support::pass_under_rename_refusal("HistoryOpen.QuarantinesWhereTheNoReplaceRenameIsRefused",
                                                           refuse_links));
  }
}

TEST(HistoryQuarantine, NoFileIsNothingToDo) {
  TempDir dir;
  // A missing file counts as success, and the check after it shows that no empty quarantine file
  // is created.
  EXPECT_TRUE(history::quarantine_db(dir / "history.db"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(HistoryOpen, ForeignKeysCascadeAndRefuseOrphans) {
  auto connection = history::open_in_memory();
  ASSERT_TRUE(connection);
  history::HistoryDb db(std::move(*connection));
  {
    auto lock = db.lock();
    const std::vector<common::Segment> segments{{0, 10, "x", std::nullopt}};
    // The lock ends with this scope; create_speaker below is given the whole database, not this
    // locked connection.
    ASSERT_TRUE(history::save_transcript(lock.connection(), {.id = "t",
                                                             .file_path = "/m/t.wav",
                                                             .file_name = "t.wav",
                                                             .model = "tiny",
                                                             .language = "en",
                                                             .segments = segments}));
  }
  ASSERT_TRUE(history::create_speaker(db, "t", "Ann"));
  auto lock = db.lock();
  // Raw SQL goes past the library's own lookup of the transcript, so only the database constraint
  // can refuse this row.
  const auto orphan = lock.connection().execute(
      "INSERT INTO speakers (transcript_id, name, color, created_at) VALUES ('missing', 'Ann', '#F5A623', 0)");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  // Also raw SQL, so the segment and the speaker can disappear only through the cascade.
  ASSERT_TRUE(lock.connection().execute("DELETE FROM transcripts WHERE id = 't'"));
  // Counts cannot be negative, so a sum of 0 means both tables are empty. Before the delete it was
  // 2: one segment and one speaker.
  EXPECT_EQ(strings_of(lock.connection(), "SELECT (SELECT COUNT(*) FROM segments) + (SELECT COUNT(*) FROM speakers)"),
            std::vector<std::string>{"0"});
}

}  // namespace
