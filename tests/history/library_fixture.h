#pragma once
// A library in a real database file in a temporary folder, with small helpers to fill and inspect it.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/unicode.h"
#include "history/history.h"
#include "support/temp_dir.h"

namespace history_testing {

inline common::Segment segment(std::int64_t start_ms, std::int64_t end_ms, std::string text) {
  return {start_ms, end_ms, std::move(text), std::nullopt};
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::set_fake_clock(1'700'000'000'000);
    reopen();
  }

  // Closes the library (when open) and opens it again with `settings`.
  void reopen(const history::Settings& settings = {}) {
    db_.reset();
    auto connection = history::open(dir_ / "history.db", settings);
    ASSERT_TRUE(connection) << connection.error();
    db_ = std::make_shared<history::HistoryDb>(std::move(*connection), settings);
  }
  void TearDown() override { common::set_fake_clock(std::nullopt); }

  // Saves a transcript with fixed metadata and the given segments.
  // Saves a transcript whose media is `media`, or "/media/<id>.wav" when none is given.
  void save(const std::string& id, const std::vector<common::Segment>& segments,
            const std::optional<std::string>& media = std::nullopt) {
    auto lock = db_->lock();
    const auto saved =
        history::save_transcript(lock.connection(), {.id = id,
                                                     .file_path = media.value_or("/media/" + id + ".wav"),
                                                     .file_name = id + ".wav",
                                                     .model = "small",
                                                     .language = "auto",
                                                     .segments = segments});
    ASSERT_TRUE(saved) << saved.error();
  }

  history::TranscriptDetail detail(const std::string& id) {
    auto found = history::get_transcript(*db_, id);
    EXPECT_TRUE(found) << found.error();
    return found ? *found : history::TranscriptDetail{};
  }

  std::vector<std::string> texts(const std::string& id) {
    std::vector<std::string> result;
    for (const auto& s : detail(id).segments) result.push_back(s.text);
    return result;
  }

  // One integer that a query with ?1 bound to `bound` returns; nullopt when no row.
  std::optional<std::int64_t> query_int(const std::string& sql, const std::string& bound = "") {
    auto lock = db_->lock();
    auto statement = lock.connection().prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    if (!statement) return std::nullopt;
    if (!bound.empty()) statement->bind(1, std::string_view(bound));
    const auto row = statement->step();
    EXPECT_TRUE(row) << row.error();
    if (!row || !*row) return std::nullopt;
    return statement->column_int64(0);
  }

  // The ids, sorted, that search_transcripts gives for `query`.
  std::vector<std::string> search(const std::string& query) {
    auto ids = history::search_transcripts(*db_, query);
    EXPECT_TRUE(ids) << ids.error();
    if (!ids) return {};
    std::sort(ids->begin(), ids->end());
    return *ids;
  }

  // The search without any index: one LIKE over every segment text, ids sorted; none for a blank
  // query.
  std::vector<std::string> plain_scan(const std::string& query) {
    const std::string_view trimmed = common::trim_unicode(query);
    if (trimmed.empty()) return {};
    const std::string pattern = "%" + history::escape_like(trimmed) + "%";
    auto lock = db_->lock();
    auto select = lock.connection().prepare(
        "SELECT DISTINCT transcript_id FROM segments WHERE text LIKE ?1 ESCAPE '\\' ORDER BY transcript_id");
    EXPECT_TRUE(select) << select.error();
    std::vector<std::string> ids;
    if (!select) return ids;
    select->bind(1, std::string_view(pattern));
    while (select->step().value_or(false)) ids.push_back(select->column_text(0));
    return ids;
  }

  // Runs `edit` in a child process on a connection of its own, and kills that process (SIGKILL, as
  // a crash or a power cut would end it) at the edit's first change to a row of `table`; then
  // reopens the library. What the edit wrote before that point is on the disk if it was committed.
  void kill_edit_at_first_write_to(const char* table, const std::function<common::Status(history::HistoryDb&)>& edit) {
    db_.reset();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto connection = history::open(dir_ / "history.db");
      if (!connection) ::_exit(2);
      const auto kill_at_table = [](void* watched, int, const char*, const char* changed, sqlite3_int64) {
        if (std::strcmp(changed, static_cast<const char*>(watched)) == 0) ::raise(SIGKILL);
      };
      ::sqlite3_update_hook(connection->handle(), kill_at_table, const_cast<char*>(table));
      history::HistoryDb db(std::move(*connection));
      ::_exit(edit(db) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the edit never wrote to " << table << " (status " << status << ")";
    reopen();
  }

  void execute(const char* sql) {
    auto lock = db_->lock();
    const auto done = lock.connection().execute(sql);
    ASSERT_TRUE(done) << done.error();
  }

  testing_support::TempDir dir_;
  std::shared_ptr<history::HistoryDb> db_;
};

}  // namespace history_testing
