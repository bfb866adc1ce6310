// Text search: every character of the query is literal, ASCII letters match either case.
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "library_fixture.h"

namespace {

using history_testing::LibraryTest;
using history_testing::segment;

constexpr std::size_t kFromSize = history::Settings::kCandidateLimitFromSize;
constexpr std::size_t kUnprovenFromSize = history::Settings::kUnprovenLimitFromSize;

// Every way a search can go: the index's candidates checked one by one, a scan of every
// transcript, each of them after the word index's proof (which decides alone when no transcript is
// left without it), the unproven transcripts checked one by one, and the choice by size.
const history::Settings kSearchWays[] = {
    {.search_candidate_limit = 1'000'000, .search_unproven_limit = 0},
    {.search_candidate_limit = 0, .search_unproven_limit = 0},
    {.search_candidate_limit = 0, .search_unproven_limit = 1'000'000},
    {.search_candidate_limit = kFromSize, .search_unproven_limit = kUnprovenFromSize},
};

std::string way_name(const history::Settings& way) {
  return "candidate limit " + std::to_string(way.search_candidate_limit) + ", unproven limit " +
         std::to_string(way.search_unproven_limit);
}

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
    // LIKE reads a text only up to a NUL; the words after it are not found.
    save("nul", {segment(0, 10, std::string("before\0hidden", 13))});
    save("kelvin", {segment(0, 10, "\u212aelvin and \u017fong")});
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
      {"before", {"nul"}},
      {"hidden", {}},
      {"kelvin", {}},
      {"\u212aELVIN", {"kelvin"}},
      {"song", {}},
      {"\u017fONG", {"kelvin"}},
      {"Repeat", {"repeated"}},
  };
  for (const auto& way : kSearchWays) {
    reopen(way);
    for (const auto& c : cases) EXPECT_EQ(search(c.query), c.ids) << "query: " << c.query << ", " << way_name(way);
  }
}

TEST_F(Search, IndexIsRebuiltWhenAPieceOfItWentMissing) {
  // A segment written while the index's insert trigger was gone is not in the index...
  execute("DROP TRIGGER segment_search_insert");
  execute(
      "INSERT INTO segments (transcript_id, idx, start_ms, end_ms, text) VALUES ('lower', 1, 10, 20, 'unseen words')");
  // ...so search does without it...
  EXPECT_EQ(search("unseen"), std::vector<std::string>{"lower"});
  // ...until the library is opened again.
  reopen();
  EXPECT_EQ(query_int("SELECT rowid % 4294967296 FROM segment_search WHERE segment_search MATCH '\"een\" AND \"wor\"'"),
            query_int("SELECT id FROM segments WHERE text = 'unseen words'"));
  EXPECT_EQ(search("unseen"), std::vector<std::string>{"lower"});
}

TEST_F(Search, AWordIsNotProvenByTextsChangedBehindTheLibrarysBack) {
  reopen({.search_unproven_limit = 1'000'000});
  // Another program changes texts, which only the file's own triggers see...
  {
    auto other = common::sqlite::Connection::open((dir_ / "history.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other) << other.error().message;
    ASSERT_TRUE(other->execute("UPDATE segments SET text = 'farewell world' WHERE transcript_id = 'lower'"));
    ASSERT_TRUE(other->execute("DELETE FROM segments WHERE transcript_id = 'repeated' AND idx = 0"));
  }
  // ...yet what the word index held for those transcripts proves nothing any more.
  EXPECT_EQ(search("hello"), std::vector<std::string>{});
  EXPECT_EQ(search("farewell"), std::vector<std::string>{"lower"});
  EXPECT_EQ(search("one"), std::vector<std::string>{});
  EXPECT_EQ(search("two"), std::vector<std::string>{"repeated"});
  // Their words are in again, also after an opening.
  reopen({.search_unproven_limit = 0});
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_words_pending"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_words JOIN segment_word_keys ON word_key = segment_words.rowid "
                      "WHERE segment_words MATCH 'farewell'"),
            1);
  EXPECT_EQ(search("farewell"), std::vector<std::string>{"lower"});
}

TEST_F(Search, RetiredWordsAreClearedOnceTheyOutnumberTheLiveOnes) {
  reopen({.search_unproven_limit = 1'000'000});
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(history::update_segment_text(*db_, "lower", 0, "hello number " + std::to_string(round)));
    // A search gives the edited transcript its words again, under a new key.
    EXPECT_EQ(search("number"), std::vector<std::string>{"lower"});
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_words_pending"), 0);
  const auto live = query_int("SELECT COUNT(*) FROM segment_word_keys");
  const auto handed_out = query_int("SELECT seq FROM sqlite_sequence WHERE name = 'segment_word_keys'");
  ASSERT_TRUE(live && handed_out);
  // Without a fresh start the keys handed out would count every edit.
  EXPECT_LT(*handed_out, *live + kRounds);
  EXPECT_LE(*handed_out - *live, *live);
  EXPECT_EQ(search("39"), std::vector<std::string>{"lower"});
  EXPECT_EQ(search("10"), std::vector<std::string>{});
}

TEST_F(Search, ASaveLeavesItsWordsToTheNextSearch) {
  reopen({.search_unproven_limit = 1'000'000});
  EXPECT_EQ(search("repeat"), std::vector<std::string>{"repeated"});
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_words_pending"), 0);
  save("again", {segment(0, 10, "repeat after me")});
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_words_pending"), 1);
  EXPECT_EQ(search("after"), std::vector<std::string>{"again"});
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM segment_words_pending"), 0);
}

TEST_F(Search, FollowsEditsAndDeletions) {
  reopen({.search_unproven_limit = 1'000'000});
  ASSERT_TRUE(history::update_segment_text(*db_, "lower", 0, "goodbye moon"));
  EXPECT_EQ(search("hello"), std::vector<std::string>{});
  EXPECT_EQ(search("bye moo"), std::vector<std::string>{"lower"});

  ASSERT_TRUE(history::delete_segment(*db_, "repeated", 0));
  EXPECT_EQ(search("repeat one"), std::vector<std::string>{});
  EXPECT_EQ(search("repeat two"), std::vector<std::string>{"repeated"});

  ASSERT_TRUE(history::delete_transcript(*db_, "repeated"));
  EXPECT_EQ(search("repeat"), std::vector<std::string>{});

  save("again", {segment(0, 10, "repeat after me")});
  EXPECT_EQ(search("repeat"), std::vector<std::string>{"again"});
}

// Words with what LIKE, the index's query syntax or its case folding treat specially: wildcards
// and the escape character, quotes, letters that the index folds but LIKE does not (Kelvin sign,
// long s, dotted capital I, accented capitals), non-Latin letters and invalid UTF-8.
const char* const kWords[] = {"alpha",
                              "Beta",
                              "gamma",
                              "50%",
                              "5_0",
                              "snake_case",
                              "C:\\dir",
                              "back\\\\slash",
                              "\"say\"",
                              "it's",
                              "caf\u00e9",
                              "CAF\u00c9",
                              "na\u00efve",
                              "\u65e5\u672c",
                              "stra\u00dfe",
                              "\u212aelvin",
                              "kelvin",
                              "\u017fong",
                              "song",
                              "\u0130stanbul",
                              "istanbul",
                              "\xff\xfe-bad",
                              "ab\xc3",
                              "\x80lone",
                              "x",
                              "a",
                              "people.",
                              "PEOPLE",
                              "x7",
                              "2026",
                              "\u00c9t\u00e9",
                              "\u00e9t\u00e9"};

// Pieces of queries that are not words of the library.
const char* const kFragments[] = {"%",      "_",      "\\",     "\"",  "'", "\u00e9", "\u00c9",
                                  "K",      "\u212a", "\u017f", "s",   "i", "\u0130", "\xff",
                                  "\u00df", "a",      "al",     "ta ", " ", "pe",     "."};

class RandomSearch : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    for (int t = 0; t < 24; ++t) {
      std::vector<common::Segment> segments;
      for (int s = 0; s < 8; ++s) segments.push_back(segment(s * 1000, s * 1000 + 900, random_text()));
      save("t" + std::to_string(t), segments);
      for (auto& s : segments) texts_.push_back(s.text);
    }
  }

  // Three to nine words, mostly with a space between, sometimes run together.
  std::string random_text() {
    std::string text;
    for (int n = pick(3, 9); n > 0; --n) {
      if (!text.empty() && pick(0, 4) != 0) text += ' ';
      text += kWords[pick(0, std::size(kWords) - 1)];
    }
    return text;
  }

  // A piece of a stored text, cut at any byte (so also inside a character), with ASCII letters in
  // either case; or fragments run together.
  std::string random_query() {
    if (pick(0, 2) != 0) {
      const std::string& text = texts_[pick(0, texts_.size() - 1)];
      const std::size_t start = pick(0, text.size() - 1);
      std::string query = text.substr(start, pick(1, 16));
      for (char& c : query) {
        if (std::isalpha(static_cast<unsigned char>(c)) && pick(0, 1) == 0) c ^= 0x20;
      }
      return query;
    }
    std::string query;
    for (int n = pick(1, 5); n > 0; --n) query += kFragments[pick(0, std::size(kFragments) - 1)];
    return query;
  }

  // One run of a stored text between spaces (a whole word for the word index when it holds only
  // letters, digits and non-ASCII bytes), or a piece of one, with ASCII letters in either case.
  std::string random_word_query() {
    std::vector<std::string> runs;
    std::istringstream text(texts_[pick(0, texts_.size() - 1)]);
    for (std::string run; text >> run;) runs.push_back(run);
    std::string query = runs[pick(0, runs.size() - 1)];
    if (pick(0, 3) == 0) query = query.substr(pick(0, query.size() - 1));
    for (char& c : query) {
      if (std::isalpha(static_cast<unsigned char>(c)) && pick(0, 1) == 0) c ^= 0x20;
    }
    return query;
  }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }

  std::mt19937 random_{20'261'217};
  std::vector<std::string> texts_;
};

TEST_F(RandomSearch, EveryWayOfSearchingGivesThePlainScansTranscripts) {
  std::vector<std::string> queries;
  for (int i = 0; i < 300; ++i) queries.push_back(random_query());
  for (int i = 0; i < 100; ++i) queries.push_back(random_word_query());
  int with_hits = 0;
  for (const auto& way : kSearchWays) {
    reopen(way);
    for (const auto& query : queries) {
      const auto expected = plain_scan(query);
      with_hits += expected.empty() ? 0 : 1;
      EXPECT_EQ(search(query), expected) << "query " << ::testing::PrintToString(query) << ", " << way_name(way);
    }
  }
  // Most queries find something, so the comparison is not between empty answers.
  EXPECT_GT(with_hits, static_cast<int>(std::size(kSearchWays)) * 150);
}

}  // namespace
