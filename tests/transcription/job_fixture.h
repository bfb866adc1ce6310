#pragma once
// A data folder with a library and the test model installed as "tiny", and the program's state a
// transcription job needs: jobs are started through the command table and followed by their events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "history/db.h"
#include "history/transcripts.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/job.h"
#include "transcription/media_fixtures.h"

namespace testing_support {

class TranscriptionJobs : public ::testing::Test {
 protected:
  TranscriptionJobs();
  std::filesystem::path models() const;

  Answer start(const common::Json& args);
  common::Result<common::Json> finish(const Answer& answer,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // The terminal events of a job: "transcription:done" and "transcription:error".
  std::vector<RecordedEvent> endings(const std::string& job_id) const;
  std::vector<history::TranscriptSummary> library();
  void expect_failed_with(const std::string& job_id, const common::Result<common::Json>& answer,
                          const std::string& message);

  BuiltProgramDir programs;
  TempDir data;
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  WatchedApp app;
  std::shared_ptr<transcription::TranscriptionState> state = std::make_shared<transcription::TranscriptionState>();
  std::shared_ptr<history::HistoryDb> db;
};

}  // namespace testing_support
