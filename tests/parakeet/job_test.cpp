// A Parakeet job from start_transcription to the saved transcript, through the real helper program
// and the tiny generated model.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/process.h"
#include "history/db.h"
#include "history/transcripts.h"
#include "media_support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/types.h"

namespace {

namespace fs = std::filesystem;
using common::Json;

class ParakeetJobs : public ::testing::Test {
 protected:
  ParakeetJobs() {
    common::set_program_dir_override(fs::path(MURMELO_TEST_BIN_DIR));
    app.state().manage(std::make_shared<transcription::TranscriptionState>());
    auto connection = history::open(data.path() / "history.db");
    EXPECT_TRUE(connection) << connection.error();
    db = std::make_shared<history::HistoryDb>(std::move(*connection));
    app.state().manage(db);
  }
  ~ParakeetJobs() override { common::set_program_dir_override(std::nullopt); }

  fs::path model_folder() const { return data.path() / "Murmelo" / "models" / "parakeet" / "parakeet-tdt-0.6b-v3"; }

  void install_model() {
    fs::create_directories(model_folder());
    fs::copy_file(MURMELO_TEST_PARAKEET_MODEL, model_folder() / "parakeet-tdt-0.6b-v3-f16.bin");
    testing_support::write_text(model_folder() / ".download-complete", "ok");
  }

  testing_support::TempDir data;
  testing_support::TempDir temp;
  testing_support::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  testing_support::ScopedEnv temp_home{"TMPDIR", temp.path().string()};
  std::shared_ptr<history::HistoryDb> db;
  testing_support::WatchedApp app;
};

TEST_F(ParakeetJobs, RunsThroughTheHelperAndSavesTheTranscript) {
  install_model();
  const auto answer = app.invoke("start_transcription", Json{{"jobId", "job_pk"},
                                                             {"path", media_testing::tone_440("wav").string()},
                                                             {"model", "parakeet-tdt-0.6b-v3"},
                                                             {"language", "auto"}});
  ASSERT_TRUE(answer) << answer.error();

  const auto done = app.events_named("transcription:done");
  ASSERT_EQ(done.size(), 1u);
  const Json& segments = done[0].payload["segments"];
  ASSERT_GE(segments.size(), 2u) << "one word a frame: more than 32 words in 4 s";
  EXPECT_TRUE(segments[0]["text"].get<std::string>().starts_with("a a a"));
  EXPECT_EQ(done[0].payload["detectedLanguage"], "");

  std::vector<std::uint32_t> percents;
  for (const auto& event : app.events_named("transcription:progress")) percents.push_back(event.payload["percent"]);
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 12, 24, 48, 100}));

  auto stored = history::get_transcript(*db, "job_pk");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->summary.model, "parakeet-tdt-0.6b-v3");
  EXPECT_EQ(transcription::segments_json(stored->segments), segments);
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the helper's WAV file is gone";
}

TEST_F(ParakeetJobs, ADamagedModelFailsTheJobWithTheHelpersLine) {
  install_model();
  testing_support::write_text(model_folder() / "parakeet-tdt-0.6b-v3-f16.bin", "ggml but not much more");
  const auto answer = app.invoke("start_transcription", Json{{"jobId", "job_bad"},
                                                             {"path", media_testing::tone_440("wav").string()},
                                                             {"model", "parakeet-tdt-0.6b-v3"},
                                                             {"language", "auto"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "native Parakeet transcription failed: model " +
                                (model_folder() / "parakeet-tdt-0.6b-v3-f16.bin").string() +
                                " is damaged: not a ggml model file");
  ASSERT_EQ(app.events_named("transcription:error").size(), 1u);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
