// Text search: every character of the query is literal, ASCII letters match either case.
#include <algorithm>

#include "library_fixture.h"

namespace {

using history_testing::LibraryTest;
using history_testing::segment;

TEST(HistorySearch, EscapesBackslashFirstThenPercentAndUnderscore) {
  EXPECT_EQ(history::escape_like("50%"), "50\\%");
  EXPECT_EQ(history::escape_like("a_b"), "a\\_b");
  EXPECT_EQ(history::escape_like("C:\\d"), "C:\\\\d");
  EXPECT_EQ(history::escape_like("\\%_"), "\\\\\\%\\_");
  EXPECT_EQ(history::escape_like("plain"), "plain");
}

class Search : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    save("percent", {segment(0, 10, "a 50% rise")});
    save("five_hundred", {segment(0, 10, "about 500 people")});
    save("underscore", {segment(0, 10, "snake_case name")});
    save("no_underscore", {segment(0, 10, "snakeXcase name")});
    save("windows_path", {segment(0, 10, "see C:\\dir\\file")});
    save("drive_dir", {segment(0, 10, "C:dir listing")});
    save("lower", {segment(0, 10, "hello world")});
    save("accented", {segment(0, 10, "un café é")});
    save("repeated", {segment(0, 10, "repeat one"), segment(10, 20, "and repeat two"), segment(20, 30, "x")});
  }

  std::vector<std::string> found(const std::string& query) {
    auto ids = history::search_transcripts(*db_, query);
    EXPECT_TRUE(ids) << ids.error();
    if (!ids) return {};
    std::sort(ids->begin(), ids->end());
    return *ids;
  }
};

TEST_F(Search, MatchesLiterallyWithAsciiCaseFolding) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* query;
    Ids ids;
  };
  const Case cases[] = {
      {"50%", {"percent"}},
      {"%", {"percent"}},
      {"50", {"five_hundred", "percent"}},
      {"_case", {"underscore"}},
      {"_", {"underscore"}},
      {"C:\\d", {"windows_path"}},
      {"\\", {"windows_path"}},
      {"c:d", {"drive_dir"}},
      {"HELLO", {"lower"}},
      {"  hello wor \t", {"lower"}},
      {"CAFÉ", {}},
      {"CAFé", {"accented"}},
      {"É", {}},
      {"é", {"accented"}},
      {"repeat", {"repeated"}},
      {"name", {"no_underscore", "underscore"}},
      {"nowhere to be found", {}},
      {"", {}},
      {" \t\u3000", {}},
  };
  // The index's candidates checked one by one, and (no candidate checked directly) a scan.
  for (const std::size_t candidate_limit : {30'000, 0}) {
    reopen({.search_candidate_limit = candidate_limit});
    for (const auto& c : cases) {
      EXPECT_EQ(found(c.query), c.ids) << "query: " << c.query << ", limit " << candidate_limit;
    }
  }
}

TEST_F(Search, IndexIsRebuiltWhenAPieceOfItWentMissing) {
  // A segment written while the index's insert trigger was gone is not in the index...
  execute("DROP TRIGGER segments_fts_insert");
  execute(
      "INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text) VALUES ('lower', 1, 10, 20, 'unseen words')");
  // ...so search does without it...
  EXPECT_EQ(found("unseen"), std::vector<std::string>{"lower"});
  // ...until the library is opened again.
  reopen();
  EXPECT_EQ(query_int("SELECT rowid FROM segments_fts WHERE segments_fts MATCH '\"een\" AND \"wor\"'"),
            query_int("SELECT id FROM segments WHERE text = 'unseen words'"));
  EXPECT_EQ(found("unseen"), std::vector<std::string>{"lower"});
}

TEST_F(Search, FollowsEditsAndDeletions) {
  ASSERT_TRUE(history::update_segment_text(*db_, "lower", 0, "goodbye moon"));
  EXPECT_EQ(found("hello"), std::vector<std::string>{});
  EXPECT_EQ(found("bye moo"), std::vector<std::string>{"lower"});

  ASSERT_TRUE(history::delete_segment(*db_, "repeated", 0));
  EXPECT_EQ(found("repeat one"), std::vector<std::string>{});
  EXPECT_EQ(found("repeat two"), std::vector<std::string>{"repeated"});

  ASSERT_TRUE(history::delete_transcript(*db_, "repeated"));
  EXPECT_EQ(found("repeat"), std::vector<std::string>{});

  save("again", {segment(0, 10, "repeat after me")});
  EXPECT_EQ(found("repeat"), std::vector<std::string>{"again"});
}

}  // namespace
