/*
 * Prepares a temporary folder with a history database in it and fills it with transcripts for
 * tests to export and read back. A test first stores a transcript through the fixture, then passes
 * the database and a set of options to an exporter, and finally compares the written bytes. The
 * interview and its options belong together through the transcript id "interview", so the
 * transcript has to be saved before those options are used. The clock is frozen for the length of
 * each test and released afterwards.
 */
#pragma once
// A library in a real database file holding one interview with speakers, for the export tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/files.h"
#include "exporter/options.h"
#include "history/history.h"
#include "support/temp_dir.h"

namespace exporter_testing {

// A file that cannot be read fails the test but does not stop it: the caller gets an empty string
// and carries on. An expected empty file is therefore still told apart from a missing one.
inline std::string read_bytes(const std::filesystem::path& path) {
  auto bytes = common::read_file(path);
  EXPECT_TRUE(bytes) << path << ": " << bytes.error();
  return bytes ? *bytes : std::string();
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::set_fake_clock(1'700'000'000'123);
    auto connection = history::open(dir_ / "history.db");
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null db_.
    // TearDown still runs and releases the clock.
    ASSERT_TRUE(connection) << connection.error();
    db_ = std::make_shared<history::HistoryDb>(std::move(*connection));
  }
  void TearDown() override { common::set_fake_clock(std::nullopt); }

  // Saves a transcript whose media is `media` (not created here); `speakers[i]` names segment i's
  // speaker, empty for none.
  void save(const std::string& id, const std::filesystem::path& media, const std::vector<common::Segment>& segments,
            const std::vector<std::string>& speakers = {}, common::SourceType source = common::SourceType::File,
            const std::string& file_name = "") {
    // Held until the function returns, so the transcript and its speakers are stored under one
    // lock.
    auto lock = db_->lock();
    auto& connection = lock.connection();
    const auto saved = history::save_transcript(connection, {.id = id,
                                                             .file_path = media.string(),
                                                             .file_name = file_name.empty() ? id + ".wav" : file_name,
                                                             .model = "small",
                                                             .language = "auto",
                                                             .source_type = source,
                                                             .segments = segments});
    // A fatal assertion leaves only this function; the calling test continues, although it is
    // already marked as failed.
    ASSERT_TRUE(saved) << saved.error();
    std::vector<std::string> names;
    std::vector<std::optional<std::size_t>> labels;
    // Turns names into indexes into a list without duplicates, in order of first appearance.
    // {"Ann", "Ann", "", "Bob "} gives names {"Ann", "Bob "} and labels {0, 0, none, 1}. Names are
    // compared exactly, so "Bob " with its blank would differ from "Bob".
    for (const auto& name : speakers) {
      if (name.empty()) {
        labels.emplace_back();
        continue;
      }
      auto known = std::find(names.begin(), names.end(), name);
      // The insertion may move the vector's storage, so the iterator it returns replaces the old
      // one before the index is computed.
      if (known == names.end()) known = names.insert(names.end(), name);
      labels.emplace_back(static_cast<std::size_t>(known - names.begin()));
    }
    if (!names.empty()) {
      ASSERT_TRUE(history::apply_auto_speakers(connection, id, names, labels));
    }
  }

  // The interview: two speakers, an unattributed segment between them, a blank line inside a text,
  // a name outside ASCII and a media file that does not exist.
  void save_interview() {
    // The last segment ends at 3'723'456 ms, which is 01:02:03.456, so hours, minutes, seconds and
    // milliseconds all differ from zero.
    save("interview", dir_ / "gone" / "interview.wav",
         {{0, 1500, "Hello there.", std::nullopt},
          {1500, 3000, "  Second  line, same speaker  ", std::nullopt},
          {3000, 4000, "Unattributed <b> & co", std::nullopt},
          {4000, 3'723'456, "Multi\n\nline answer", std::nullopt}},
         {"Ann", "Ann", "", "Bob "}, common::SourceType::File, "Wywiad: zażółć.wav");
  }

  exporter::ExportOptions interview_options(const std::string& dest_name) {
    exporter::ExportOptions options;
    options.transcript_id = "interview";
    // The "out" folder is not created here; unless a test makes it, the export has to.
    options.dest = dir_ / "out" / dest_name;
    options.include_sha256 = true;
    options.description = "First line\r\n\r\nThird line after an empty one\r\n";
    options.reference_date_time = "  2026-12-17 09:00  ";
    return options;
  }

  // Declared before db_ and so destroyed after it: the fixture lets go of the database before the
  // folder that holds its file.
  testing_support::TempDir dir_;
  std::shared_ptr<history::HistoryDb> db_;
};

}  // namespace exporter_testing
