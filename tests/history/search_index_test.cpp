// A damaged search index, in a real library file: opening repairs it (or, when it cannot, takes it
// out of the way), and a write that fails through it anyway still succeeds. Search answers what the
// plain scan of every text answers throughout.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "library_fixture.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;
using common::sqlite::Connection;
using history_testing::LibraryTest;
using history_testing::segment;

const char* const kQueries[] = {"river",      "RIVER BANK",       "quiet",        "number 7",
                                "number 359", "after the damage", "edited words", "ab",
                                "x",          "nowhere at all"};

// A hex literal of `bytes` bytes of 0xA5, which no part of the index reads as valid.
std::string garbage_literal(std::size_t bytes) {
  std::string literal = "x'";
  for (std::size_t i = 0; i < bytes; ++i) literal += "A5";
  return literal + "'";
}

class IndexTest : public LibraryTest {
 public:
  // Runs `sql` on the library file through a connection of its own, as another program would.
  void tamper(const std::string& sql) {
    auto other = Connection::open(library_path().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other) << other.error().message;
    const auto done = other->execute(sql.c_str());
    ASSERT_TRUE(done) << done.error();
  }

  // Overwrites the first page of `table` in the file with garbage.
  void overwrite_root_page(const char* table) {
    std::int64_t page_size = 0;
    std::int64_t root = 0;
    {
      auto other = Connection::open(library_path().string(), SQLITE_OPEN_READONLY);
      ASSERT_TRUE(other) << other.error().message;
      auto size = other->prepare("PRAGMA page_size");
      ASSERT_TRUE(size && size->step().value_or(false));
      page_size = size->column_int64(0);
      auto page = other->prepare("SELECT rootpage FROM sqlite_master WHERE name = ?1");
      ASSERT_TRUE(page);
      page->bind(1, std::string_view(table));
      ASSERT_TRUE(page->step().value_or(false));
      root = page->column_int64(0);
    }
    std::string bytes = testing_support::read_text(library_path());
    const auto start = static_cast<std::size_t>((root - 1) * page_size);
    ASSERT_LE(start + static_cast<std::size_t>(page_size), bytes.size());
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), page_size, static_cast<char>(0xA5));
    testing_support::write_text(library_path(), bytes);
  }

 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    const char* const words[] = {"river bank", "quiet morning", "ab", "the long road", "x"};
    for (int t = 0; t < 12; ++t) {
      std::vector<common::Segment> segments;
      for (int s = 0; s < 30; ++s) {
        segments.push_back(segment(s * 1000, s * 1000 + 900,
                                   std::string(words[(t + s) % 5]) + " number " + std::to_string(t * 30 + s)));
      }
      save("t" + std::to_string(t), segments);
    }
  }

  fs::path library_path() const { return dir_ / "history.db"; }

  void expect_search_answers_like_the_scan() {
    for (const char* query : kQueries) EXPECT_EQ(search(query), plain_scan(query)) << "query: " << query;
  }

  // "whole": the index and its triggers are there and the index agrees with every text; "gone": no
  // trigger writes into it any more.
  std::string index_state() {
    const auto triggers =
        query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'segment_search%'");
    if (triggers == 0) return "gone";
    if (triggers != 3 || query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'segment_search'") != 1) {
      return "partial";
    }
    auto lock = db_->lock();
    for (const char* check : {"INSERT INTO segment_search(segment_search) VALUES ('integrity-check')",
                              "INSERT INTO segment_words(segment_words) VALUES ('integrity-check')"}) {
      const auto checked = lock.connection().execute(check);
      if (!checked) return "disagrees: " + checked.error();
    }
    return "whole";
  }

  // Every kind of write that goes through the index, and reads after them.
  void expect_writes_succeed() {
    save("after", {segment(0, 1000, "written after the damage"), segment(1000, 2000, "river again")});
    EXPECT_TRUE(history::update_segment_text(*db_, "t0", 0, "edited words"));
    EXPECT_TRUE(history::update_segment_timing(*db_, "t0", 1, 1000, 1500));
    EXPECT_TRUE(history::delete_segment(*db_, "t1", 0));
    EXPECT_TRUE(history::delete_transcript(*db_, "t2"));
    EXPECT_EQ(detail("t0").segments.front().text, "edited words");
    EXPECT_EQ(detail("t1").segments.size(), 29u);
    EXPECT_FALSE(history::get_transcript(*db_, "t2"));
  }
};

struct Damage {
  const char* name;
  std::function<void(IndexTest&)> apply;
  const char* state_after_opening;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedBeforeOpening : public IndexTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedBeforeOpening, OpeningRepairsTheIndexOrTakesItOutOfTheWay) {
  db_.reset();
  GetParam().apply(*this);
  testing_support::LogCapture log;
  reopen();
  EXPECT_TRUE(log.text().starts_with("[history] search index damaged")) << log.text();
  EXPECT_EQ(index_state(), GetParam().state_after_opening);
  expect_search_answers_like_the_scan();
  expect_writes_succeed();
  expect_search_answers_like_the_scan();
  EXPECT_EQ(index_state(), GetParam().state_after_opening);

  reopen();
  EXPECT_EQ(texts("after"), (std::vector<std::string>{"written after the damage", "river again"}));
  EXPECT_EQ(detail("t0").segments.front().text, "edited words");
  expect_search_answers_like_the_scan();
}

INSTANTIATE_TEST_SUITE_P(
    History, DamagedBeforeOpening,
    ::testing::Values(
        Damage{"StructureRecordGarbage",
               [](IndexTest& test) {
                 test.tamper("UPDATE segment_search_data SET block = " + garbage_literal(40) + " WHERE id = 10");
               },
               "whole"},
        Damage{"EveryRecordGarbage",
               [](IndexTest& test) {
                 test.tamper("UPDATE segment_search_data SET block = substr(" + garbage_literal(8192) +
                             ", 1, length(block))");
               },
               "whole"},
        Damage{"EveryWordRecordGarbage",
               [](IndexTest& test) {
                 test.tamper("UPDATE segment_words_data SET block = substr(" + garbage_literal(8192) +
                             ", 1, length(block))");
               },
               "whole"},
        Damage{"UnknownFormatVersion",
               [](IndexTest& test) { test.tamper("UPDATE segment_search_config SET v = 3 WHERE k = 'version'"); },
               "whole"},
        // Pages SQLite cannot read cannot be freed either: the index stays in the file, unused.
        Damage{"PageOverwritten", [](IndexTest& test) { test.overwrite_root_page("segment_search_data"); }, "gone"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

struct Write {
  const char* name;
  std::function<common::Status(history::HistoryDb&)> run;
};

void PrintTo(const Write& write, std::ostream* out) { *out << write.name; }

class DamagedWhileOpen : public IndexTest, public ::testing::WithParamInterface<Write> {};

TEST_P(DamagedWhileOpen, AWriteThatFailsThroughTheIndexDropsItAndSucceeds) {
  tamper("UPDATE segment_search_data SET block = substr(" + garbage_literal(8192) + ", 1, length(block))");
  testing_support::LogCapture log;
  const auto written = GetParam().run(*db_);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(log.text().starts_with("[history] search index failed a write, dropped it: ")) << log.text();
  EXPECT_EQ(index_state(), "gone");
  expect_writes_succeed();
  expect_search_answers_like_the_scan();

  // The next opening builds it again.
  reopen();
  EXPECT_EQ(index_state(), "whole");
  expect_search_answers_like_the_scan();
}

INSTANTIATE_TEST_SUITE_P(
    History, DamagedWhileOpen,
    ::testing::Values(
        Write{"Save",
              [](history::HistoryDb& db) {
                auto lock = db.lock();
                const std::vector segments = {segment(0, 10, "a quiet river")};
                return history::save_transcript(lock.connection(), {.id = "new",
                                                                    .file_path = "/m/new.wav",
                                                                    .file_name = "new.wav",
                                                                    .model = "small",
                                                                    .language = "auto",
                                                                    .segments = segments});
              }},
        Write{"TextEdit", [](history::HistoryDb& db) { return history::update_segment_text(db, "t3", 2, "ab cd"); }},
        Write{"SegmentDeletion", [](history::HistoryDb& db) { return history::delete_segment(db, "t3", 2000); }},
        Write{"TranscriptDeletion", [](history::HistoryDb& db) { return history::delete_transcript(db, "t3"); }}),
    [](const ::testing::TestParamInfo<Write>& info) { return std::string(info.param.name); });

TEST_F(IndexTest, WritesAndSearchesGoOnWhenTheWordIndexWentBadWhileOpen) {
  reopen({.search_unproven_limit = 1'000'000});
  tamper("UPDATE segment_words_data SET block = substr(" + garbage_literal(8192) + ", 1, length(block))");
  testing_support::LogCapture log;
  expect_writes_succeed();
  expect_search_answers_like_the_scan();
  EXPECT_TRUE(log.text().starts_with("[history] word index not updated")) << log.text();

  // The next opening builds it again.
  reopen({.search_unproven_limit = 1'000'000});
  EXPECT_EQ(index_state(), "whole");
  expect_search_answers_like_the_scan();
}

TEST_F(IndexTest, ASearchThroughAnIndexThatCannotOpenKeepsLaterEdits) {
  // Another program changes the schema, so this connection opens the index again, and meanwhile a
  // page of the index went bad.
  tamper("CREATE TABLE unrelated (x)");
  overwrite_root_page("segment_search_data");
  expect_search_answers_like_the_scan();
  // An edit that does not touch the index is committed, not caught in a transaction left open.
  ASSERT_TRUE(history::update_segment_timing(*db_, "t5", 0, 0, 500));
  reopen();
  EXPECT_EQ(detail("t5").segments.front().end_ms, 500);
}

}  // namespace
