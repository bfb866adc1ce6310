// Asynchronous commands run side by side: however many downloads and jobs are waiting, a quick
// command is still answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/process.h"
#include "history/db.h"
#include "media_support/media_fixtures.h"
#include "model_manager/catalogue.h"
#include "model_manager/download.h"
#include "model_manager/hub_server.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/audio_source.h"
#include "transcription/types.h"

namespace {

namespace fs = std::filesystem;
using common::Json;
using testing_support::Answer;
using testing_support::eventually;

// Decoders that wait until the test lets them go.
class HeldDecoders {
 public:
  common::Result<std::vector<float>> decode(lib::App& app) {
    // The event is sent before the wait, so a test that has seen n events knows that n decoders
    // have got this far.
    app.emit("test:decoding", nullptr);
    std::unique_lock lock(mutex_);
    // The condition covers wake-ups without cause and a release that came before the wait began.
    released_cv_.wait(lock, [this] { return released_; });
    // Ends with an error on purpose: a released job stops here and needs neither real audio nor a
    // real model.
    return common::fail("let go by the test");
  }
  void release() {
    {
      // The flag is set under the lock, so a decoder between its check and its sleep cannot miss
      // the release. It stays set, so later decoders do not wait at all.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

class Concurrency : public ::testing::Test {
 protected:
  // Fills the app's state before any command runs: download state pointed at the local hub, a
  // database in memory, and the held decoders in place of real ones. The decoder ignores the path,
  // so the jobs can name a file that does not exist.
  Concurrency() {
    common::set_program_dir_override(media_testing::program_folder());
    app.state().manage(std::make_shared<model_manager::DownloadState>(hub_settings));
    app.state().manage(std::make_shared<transcription::TranscriptionState>());
    auto connection = history::open_in_memory();
    EXPECT_TRUE(connection) << connection.error();
    app.state().manage(std::make_shared<history::HistoryDb>(std::move(*connection)));
    app.state().manage(std::make_shared<transcription::AudioDecoderOverride>(transcription::AudioDecoderOverride{
        [this](lib::App& owner, const fs::path&) { return decoders.decode(owner); }}));
    // The jobs ask for the model "small"; a file with its name is put where the data folder keeps
    // models.
    testing_support::write_text(data.path() / "Murmelo" / "models" / "ggml-small.bin", "a model file");
  }
  ~Concurrency() override {
    // Let everything still waiting end before the app goes.
    hub.release();
    decoders.release();
    // The decoders and the hub must be released first, or this would wait for answers that cannot
    // come.
    for (const auto& answer : started) app.pump_until([&] { return answer->has_value(); });
    common::set_program_dir_override(std::nullopt);
  }

  // Remembers each answer so that the destructor can wait for it.
  Answer start(const std::string& name, const Json& args) {
    auto answer = app.start(name, args);
    started.push_back(answer);
    return answer;
  }

  void hold_download(model_manager::ModelSize size) {
    // A file of 1 MiB whose sending stalls after 1000 bytes, which leaves the download under way
    // until the hub is released.
    testing_support::HubFile stalled{std::string(1 << 20, 'm')};
    stalled.stall_after = 1000;
    const std::string url = model_manager::whisper_url(hub_settings, size);
    // The hub is given the path without its own address in front, and has to know the file before
    // the command asks for it.
    hub.serve(url.substr(hub.base_url().size()), stalled);
    start("download_model", Json{{"model", std::string(model_manager::model_size_id(size))}});
  }

  // The order of these members matters. data_home and hub_settings are built from the members
  // before them, and app goes before the decoders that its state refers to.
  testing_support::TempDir data;
  testing_support::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  testing_support::HubServer hub;
  const model_manager::HubSettings hub_settings{.base_url = hub.base_url()};
  HeldDecoders decoders;
  testing_support::WatchedApp app;
  std::vector<Answer> started;
};

TEST_F(Concurrency, QuickCommandsAreAnsweredWhileDownloadsAndJobsWait) {
  hold_download(model_manager::ModelSize::Tiny);
  hold_download(model_manager::ModelSize::Base);
  for (const char* job_id : {"job_one", "job_two"}) {
    start("start_transcription", Json{{"jobId", job_id}, {"path", "held.wav"}, {"model", "small"}, {"language", "en"}});
  }
  // Both downloads have reached the hub and, on the next line, both jobs their decoder. Without
  // these waits the quick command could be answered before anything was holding the app up.
  ASSERT_TRUE(eventually([&] { return hub.requests().size() == 2; }, std::chrono::minutes(1)));
  ASSERT_TRUE(app.wait_for_events("test:decoding", 2));

  const auto preview = app.invoke("ensure_audio_preview", Json{{"path", media_testing::tone_440("wav").string()}},
                                  std::chrono::seconds(30));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_TRUE(fs::exists(preview->get<std::string>()));
  // Shows that the preview was answered beside the waiting work and not after it had ended.
  for (const auto& answer : started) EXPECT_FALSE(answer->has_value()) << "the downloads and jobs still wait";

  const auto third = start("start_transcription",
                           Json{{"jobId", "job_three"}, {"path", "held.wav"}, {"model", "small"}, {"language", "en"}});
  EXPECT_TRUE(app.wait_for_events("test:decoding", 3)) << "a third job starts while two wait";
}

}  // namespace
