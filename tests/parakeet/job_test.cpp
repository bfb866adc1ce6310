// A Parakeet job from start_transcription to the saved transcript, through the real helper program
// and the tiny generated model.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "common/process.h"
#include "history/db.h"
#include "history/transcripts.h"
#include "media_support/media_fixtures.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/types.h"

namespace {

namespace fs = std::filesystem;
using common::Json;

// Gives each test its own data folder, temporary folder, history database and app. The member
// order matters: the environment variables are built from the folders declared above them, and
// they are set before the app is constructed. Destruction runs the other way, so the app goes
// while its folders and variables still exist.
class ParakeetJobs : public ::testing::Test {
 protected:
  ParakeetJobs() {
    // The override outlives the fixture object unless it is cleared, which is why the destructor
    // resets it.
    common::set_program_dir_override(fs::path(MURMELO_TEST_BIN_DIR));
    app.state().manage(std::make_shared<transcription::TranscriptionState>());
    auto connection = history::open(data.path() / "history.db");
    EXPECT_TRUE(connection) << connection.error();
    // The app and the fixture share this database, so a test can read back what a job saved.
    db = std::make_shared<history::HistoryDb>(std::move(*connection));
    app.state().manage(db);
  }
  ~ParakeetJobs() override { common::set_program_dir_override(std::nullopt); }

  fs::path model_folder() const { return data.path() / "Murmelo" / "models" / "parakeet" / "parakeet-tdt-0.6b-v3"; }

  // The start_transcription arguments of a Parakeet job on `path`.
  static Json job(const std::string& id, const fs::path& path = media_testing::tone_440("wav")) {
    return Json{{"jobId", id}, {"path", path.string()}, {"model", "parakeet-tdt-0.6b-v3"}, {"language", "auto"}};
  }

  void install_model() {
    fs::create_directories(model_folder());
    // copy_file throws if the target already exists, so a test can call install_model() once only.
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

// Follows one job to its end and checks that the done event, the progress steps, the saved
// transcript and the temporary folder agree with each other.
TEST_F(ParakeetJobs, RunsThroughTheHelperAndSavesTheTranscript) {
  install_model();
  const auto answer = app.invoke("start_transcription", job("job_pk"));
  ASSERT_TRUE(answer) << answer.error();

  const auto done = app.events_named("transcription:done");
  ASSERT_EQ(done.size(), 1u);
  const Json& segments = done[0].payload["segments"];
  // Four seconds hold 50 frames of 80 ms, enough words to need more than one segment.
  ASSERT_GE(segments.size(), 2u) << "one word a frame: more than 32 words in 4 s";
  EXPECT_TRUE(segments[0]["text"].get<std::string>().starts_with("a a a"));
  EXPECT_EQ(done[0].payload["detectedLanguage"], "");

  std::vector<std::uint32_t> percents;
  for (const auto& event : app.events_named("transcription:progress")) percents.push_back(event.payload["percent"]);
  // The list is compared whole, so a missing, repeated or reordered step fails. The failure tests
  // use the same steps to show how far a job got.
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 12, 24, 48, 100}));

  auto stored = history::get_transcript(*db, "job_pk");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->summary.model, "parakeet-tdt-0.6b-v3");
  // The saved segments are turned into JSON by the function for segments and compared with what
  // the done event carried, so the history and the window can't drift apart.
  EXPECT_EQ(transcription::segments_json(stored->segments), segments);
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the helper's WAV file is gone";
}

TEST_F(ParakeetJobs, ADamagedModelFailsTheJobWithTheHelpersLine) {
  install_model();
  // Replaces the model but leaves the completion marker, so the folder still looks installed and
  // the damage comes to light when the helper checks the file.
  testing_support::write_text(model_folder() / "parakeet-tdt-0.6b-v3-f16.bin", "ggml but not much more");
  const auto answer = app.invoke("start_transcription", job("job_bad"));
  ASSERT_FALSE(answer);
  // The error is the job's prefix followed by the helper's own line without its newline.
  EXPECT_EQ(answer.error(), "native Parakeet transcription failed: model " +
                                (model_folder() / "parakeet-tdt-0.6b-v3-f16.bin").string() +
                                " is damaged: not a ggml model file");
  ASSERT_EQ(app.events_named("transcription:error").size(), 1u);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The path lies inside the temporary folder but is never created, so decoding works and creating
// the WAV file fails.
TEST_F(ParakeetJobs, AMissingTemporaryFolderFailsAtTheWavAfterDecoding) {
  install_model();
  testing_support::ScopedEnv missing{"TMPDIR", (temp.path() / "gone").string()};
  const auto answer = app.invoke("start_transcription", job("job_tmp"));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("create Parakeet wav: ")) << answer.error();
  std::vector<std::uint32_t> percents;
  for (const auto& event : app.events_named("transcription:progress")) percents.push_back(event.payload["percent"]);
  // Stopping at 24 shows that decoding was over; 48 would mean that the WAV file had been written.
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 12, 24}));
}

// Opening a FIFO for reading normally blocks until something opens it for writing, so the path has
// to be refused before an ordinary open. The wrapper keeps a regression from hanging the whole
// test run.
TEST_F(ParakeetJobs, AFifoIsRefusedInsteadOfHoldingTheJobForEver) {
  install_model();
  const testing_support::Fifo fifo(data.path() / "pipe.wav");
  const auto answer = testing_support::answer_without_hanging<common::Result<Json>>(
      fifo, [&] { return app.invoke("start_transcription", job("job_fifo", fifo.path())); });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not a file");
}

// Jobs whose programs are stand-ins that can be told to hang.
class HungPrograms : public ParakeetJobs {
 protected:
  // The base constructor has already pointed the override at the real programs; this replaces it.
  // The base destructor clears it in both cases.
  HungPrograms() {
    fs::create_directories(bin());
    common::set_program_dir_override(bin());
  }

 public:  // for the cases' arrangements
  fs::path bin() const { return data.path() / "bin"; }
  // hang() writes the shell's $$ here and then uses exec, which keeps the process id, so the
  // number read from this file belongs to the sleeping program itself.
  fs::path pid_file() const { return data.path() / "hung-pid"; }

  // A program that notes its process id and then sleeps far longer than any test waits.
  void hang(const std::string& name) { script(name, "echo $$ > '" + pid_file().string() + "'\nexec sleep 60"); }
  void script(const std::string& name, const std::string& body) {
    testing_support::write_text(bin() / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(bin() / name, fs::perms::owner_all);
  }
  void real_ffmpeg() { fs::create_symlink(media_testing::program_folder() / "ffmpeg", bin() / "ffmpeg"); }
  void answering_helper() {
    script("murmelo-parakeet-helper", R"(echo '{"text":"a","wordSpans":[{"startMs":0,"endMs":400,"text":"Hello."}]}')");
  }
};

// Each arrangement lets the earlier programs succeed and hangs the next one, so the cancel arrives
// during decoding, during transcription and during speaker detection in turn.
TEST_F(HungPrograms, CancelEndsAJobWhoseProgramHangsWithinThreeSeconds) {
  install_model();
  const struct {
    const char* name;
    std::function<void(HungPrograms&)> arrange;
  } cases[] = {
      {"ffmpeg", [](HungPrograms& t) { t.hang("ffmpeg"); }},
      {"the Parakeet helper",
       [](HungPrograms& t) {
         t.real_ffmpeg();
         t.hang("murmelo-parakeet-helper");
       }},
      {"the speaker helper",
       [](HungPrograms& t) {
         t.real_ffmpeg();
         t.answering_helper();
         t.hang("murmelo-speaker-helper");
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Clears the programs of the previous round. create_symlink throws when the name is taken, and
    // remove_all deletes the ffmpeg link without touching the program it points to.
    fs::remove_all(bin());
    fs::create_directories(bin());
    // A leftover file would end the wait below at once and supply the previous round's process id.
    fs::remove(pid_file());
    c.arrange(*this);
    const std::string job_id = "job_hung_" + std::to_string(++round);
    Json args = job(job_id);
    // Without this the job would have no reason to start the speaker helper, which the third case
    // needs.
    args["autoDetectSpeakers"] = true;
    // Starts the job without waiting for its answer, which can't come before the cancel below.
    const auto started = app.start("start_transcription", args);
    // Waits up to 2000 × 10 ms, about 20 seconds. The size is checked too because the shell
    // creates the file before echo has written the id into it.
    for (int i = 0; i < 2000 && !(fs::exists(pid_file()) && fs::file_size(pid_file()) > 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(pid_file())) << c.name << " never started";
    const pid_t pid = std::stoi(testing_support::read_text(pid_file()));
    const auto cancelled_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(app.invoke("cancel_transcription", Json{{"jobId", job_id}}));
    ASSERT_TRUE(app.pump_until([&] { return started->has_value(); })) << c.name << " never answered";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(3)) << c.name;
    const common::Result<Json> answer = **started;
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), "cancelled") << c.name;
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still counts as existing, so this also requires that it was reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << c.name << " still runs";
    EXPECT_TRUE(fs::is_empty(temp.path())) << c.name << ": the helper's WAV file is gone";
    // The folder may not exist at all; if it does, nothing except an entry named "cache" may be
    // left in it.
    const fs::path detection = data.path() / "Murmelo" / "speaker-diarization";
    if (fs::exists(detection)) {
      for (const auto& entry : fs::directory_iterator(detection)) {
        EXPECT_EQ(entry.path().filename(), "cache") << c.name << " left " << entry.path();
      }
    }
    EXPECT_FALSE(history::get_transcript(*db, job_id)) << c.name << ": nothing is saved";
  }
}

}  // namespace
