/*
 * Prepares a data folder with an open history database and an installed model, then drives
 * transcription jobs through the app. `start` hands back an answer that is still empty, and
 * `finish` pumps the app until it is filled. What the app recorded meanwhile is filtered by job
 * id, so a failure can be checked both in the answer and in the events.
 */
#include "transcription/job_fixture.h"

namespace testing_support {

namespace fs = std::filesystem;
using common::Json;

TranscriptionJobs::TranscriptionJobs() {
  app.state().manage(state);
  auto connection = history::open(data.path() / "history.db");
  EXPECT_TRUE(connection) << connection.error();
  db = std::make_shared<history::HistoryDb>(std::move(*connection));
  app.state().manage(db);
  fs::create_directories(models());
  // The name under which a job that asks for "tiny" finds its model.
  fs::copy_file(test_whisper_model(), models() / "ggml-tiny.bin");
}

fs::path TranscriptionJobs::models() const { return data.path() / "Murmelo" / "models"; }

Answer TranscriptionJobs::start(const Json& args) { return app.start("start_transcription", args); }

common::Result<Json> TranscriptionJobs::finish(const Answer& answer, std::chrono::milliseconds timeout) {
  EXPECT_TRUE(app.pump_until([&] { return answer->has_value(); }, timeout));
  // After a timeout the answer is still empty and becomes the error "no answer".
  return answer->value_or(common::fail("no answer"));
}

std::vector<RecordedEvent> TranscriptionJobs::endings(const std::string& job_id) const {
  std::vector<RecordedEvent> found;
  for (const auto& event : app.events()) {
    if ((event.name == "transcription:done" || event.name == "transcription:error") &&
        event.payload["jobId"] == job_id) {
      found.push_back(event);
    }
  }
  return found;
}

std::vector<history::TranscriptSummary> TranscriptionJobs::library() {
  auto transcripts = history::list_transcripts(*db);
  EXPECT_TRUE(transcripts) << transcripts.error();
  return transcripts.value_or(std::vector<history::TranscriptSummary>{});
}

void TranscriptionJobs::expect_failed_with(const std::string& job_id, const common::Result<Json>& answer,
                                           const std::string& message) {
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_FALSE(answer) << job_id;
  EXPECT_EQ(answer.error(), message) << job_id;
  const auto ends = endings(job_id);
  ASSERT_EQ(ends.size(), 1u) << job_id << ": exactly one terminal event";
  EXPECT_EQ(ends[0].name, "transcription:error");
  // Compared as text, so the order of the keys counts too.
  EXPECT_EQ(common::dump_compact(ends[0].payload), common::dump_compact(Json{{"jobId", job_id}, {"message", message}}));
}

}  // namespace testing_support
