/*
 * Drives a push-to-talk recorder through presses and releases, with a fake microphone and a fake
 * desktop in place of real ones, and checks what comes out: the "dictation:state" events, the HUD
 * calls, the log and the files left in the recordings folder. The recorder works off the test's
 * thread, so a test calls start() or stop(), waits for a total number of events and then usually
 * compares the whole list. Take length comes from a clock the test moves by hand, whereas the
 * HUD's hiding and the longest-take limit run in real time. Tests on KeptTake go on into
 * transcription.
 */
#include "dictation/recorder.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/process.h"
#include "dictation/fake_microphone.h"
#include "dictation/gates.h"
#include "dictation/state.h"
#include "dictation/take_road.h"
#include "history/db.h"
#include "support/fake_dictation_desktop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/types.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeDictationDesktop;
using testing_support::FakeMicrophone;
using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WatchedApp;

class Recorder : public ::testing::Test {
 protected:
  // `error_hide_delay` and `longest_take` are short so that the timers run within a test.
  void start_recorder(std::chrono::milliseconds error_hide_delay = 20ms, std::chrono::milliseconds longest = 10min) {
    // The fakes are shared with the recorder, so the fixture's own pointers stay usable for
    // feeding samples and reading calls while it runs.
    dictation::DictationContext context{app, microphone, desktop,
                                        std::make_shared<dictation::Hud>(app, desktop, error_hide_delay)};
    context.longest_take = longest;
    // A take lasts as long as `clock_ms` is moved between press and release: adding 200 makes a
    // 200 ms take, however long the test itself runs.
    context.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock_ms.load())); };
    auto created = dictation::NativeDictationState::create(std::move(context));
    // A failed ASSERT returns from this helper only. In SetUp that keeps the test body from
    // running, but a test that resets `recorder` and calls the helper itself would go on with a
    // null pointer.
    ASSERT_TRUE(created) << created.error();
    recorder = std::move(*created);
  }

  void SetUp() override { start_recorder(); }

  // The kinds (with their text) of every "dictation:state" so far.
  std::vector<std::string> states() const {
    // An event of kind "error" with the message "Dictation failed" becomes "error:Dictation
    // failed"; one with neither preview nor message stays the bare kind, such as "hidden".
    std::vector<std::string> kinds;
    for (const auto& event : app.events_named("dictation:state")) {
      std::string kind = event.payload["kind"];
      if (event.payload.contains("preview")) kind += ":" + event.payload["preview"].get<std::string>();
      if (event.payload.contains("message")) kind += ":" + event.payload["message"].get<std::string>();
      kinds.push_back(kind);
    }
    return kinds;
  }

  // `count` is the total since the application was made, not the number of new events, so later
  // waits in a test ask for higher numbers.
  bool wait_for_states(std::size_t count) { return app.wait_for_events("dictation:state", count); }

  std::size_t files_in_recordings() const {
    const auto folder = data.path() / "Murmelo" / "recordings";
    // The folder may not have been made yet, and a directory_iterator on a missing path throws, so
    // that case counts as zero files.
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }

  // Works although SetUp has already created the recorder: the language is looked up in the
  // application's state later than that.
  void set_language(const std::string& language) {
    auto locale = std::make_shared<dictation::NativeDictationLocaleState>();
    locale->language = language;
    app.state().manage(locale);
  }

  TempDir data;
  // Members are built top to bottom: the directory must exist before its path is put in the
  // environment, and both come before the application and the recorder, whose files are looked for
  // under that path.
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  WatchedApp app;
  std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
  std::shared_ptr<FakeDictationDesktop> desktop = std::make_shared<FakeDictationDesktop>();
  // Atomic because the recorder may read it from its own thread while the test adds to it.
  std::atomic<std::int64_t> clock_ms{1'000'000};
  // Declared last: it goes first, joining its thread while the application is still whole.
  std::shared_ptr<dictation::NativeDictationState> recorder;
};

// Loud samples with just 200 ms on the clock: what drops the take is the time between press and
// release, not its content.
TEST_F(Recorder, ATapIsDroppedWithoutAFileEvenWhenItHoldsSpeech) {
  recorder->start();
  ASSERT_TRUE(wait_for_states(1));
  microphone->feed(std::vector<float>(16000, 0.5f));
  clock_ms += 200;
  recorder->stop();
  recorder->start();  // handled after the release has been, hiding included
  ASSERT_TRUE(wait_for_states(3));
  EXPECT_EQ(states(), (std::vector<std::string>{"recording", "hidden", "recording"}));
  EXPECT_EQ(desktop->calls(), (std::vector<std::string>{"show", "hide", "show"}));
  // The clock has not moved since the second press, so this take is a tap too and leaves no file.
  recorder->stop();
  ASSERT_TRUE(app.wait_until([&] { return microphone->open_streams() == 0; }));
  EXPECT_EQ(microphone->open_streams(), 0);
  EXPECT_EQ(files_in_recordings(), 0u);
}

TEST_F(Recorder, ASilentTakeIsDroppedWithItsLogLine) {
  LogCapture log;
  recorder->start();
  ASSERT_TRUE(wait_for_states(1));
  // One second is too long for a tap, so it is the level of 0.001 that gets this take dropped.
  microphone->feed(std::vector<float>(16000, 0.001f));
  clock_ms += 1000;
  recorder->stop();
  ASSERT_TRUE(wait_for_states(2));
  EXPECT_EQ(states(), (std::vector<std::string>{"recording", "hidden"}));
  EXPECT_EQ(log.text(), "[dictation/native] ignoring effectively silent recording\n");
  EXPECT_EQ(files_in_recordings(), 0u);
}

TEST_F(Recorder, APressWithATakeOpenIsIgnoredAndAReleaseWithoutOneDoesNothing) {
  LogCapture log;
  recorder->stop();  // nothing open
  recorder->start();
  recorder->start();  // a lost release: the second press must not open another take
  ASSERT_TRUE(wait_for_states(1));
  // A 100 ms take is dropped as a tap, which gives the "hidden" awaited below.
  clock_ms += 100;
  recorder->stop();
  ASSERT_TRUE(wait_for_states(2));
  recorder->stop();
  recorder->start();
  ASSERT_TRUE(wait_for_states(3));
  EXPECT_EQ(states(), (std::vector<std::string>{"recording", "hidden", "recording"}));
  // Three presses but two takes: the ignored one does not even ask for microphone access.
  EXPECT_EQ(microphone->access_requests(), 2);
  EXPECT_EQ(microphone->open_streams(), 1);
  EXPECT_EQ(log.text(), "");
}

TEST_F(Recorder, EveryStartFailureLogsItsCauseAndShowsTheLocalizedUnavailableText) {
  set_language("de");
  const struct {
    std::optional<std::string> open_error;
    std::optional<std::string> access_error;
    std::string cause;
  } cases[] = {
      {"No default input device", std::nullopt, "No default input device"},
      {"start input stream: Connection terminated", std::nullopt, "start input stream: Connection terminated"},
      {std::nullopt, "the query broke", "the query broke"},
  };
  // Events pile up across the cases, so each looks at those after `seen`: the first waits for 2 in
  // total, the second for 4, the third for 6.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    LogCapture log;
    microphone->fail_open(c.open_error);
    // An open error is paired with granted access, so that the start gets as far as opening the
    // stream; the last case fails at the access query instead.
    microphone->set_access(c.access_error ? common::Result<dictation::MicrophoneAccess>(common::fail(*c.access_error))
                                          : dictation::MicrophoneAccess::Authorized);
    recorder->start();
    ASSERT_TRUE(wait_for_states(seen + 2));  // the error, then "hidden" from its timer
    app.runtime().wait_until_idle();
    const auto all = states();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end()),
              (std::vector<std::string>{"error:Mikrofon nicht verfügbar", "hidden"}))
        << c.cause;
    EXPECT_EQ(log.text(), "[dictation/native] start failed: " + c.cause + "\n");
    seen = all.size();
  }
  EXPECT_EQ(microphone->open_streams(), 0);
}

TEST_F(Recorder, PermissionOutcomesShowADoneTextAndOpenNoTake) {
  set_language("pl");
  microphone->set_access(dictation::MicrophoneAccess::Denied);
  recorder->start();
  ASSERT_TRUE(wait_for_states(1));
  microphone->set_access(dictation::MicrophoneAccess::JustGranted);
  // The first press opened no take, so this release has nothing to end and adds no state: the next
  // wait still counts to 2.
  recorder->stop();
  recorder->start();
  ASSERT_TRUE(wait_for_states(2));
  EXPECT_EQ(states(), (std::vector<std::string>{"done:Brak dostępu do mikrofonu",
                                                "done:Dostęp do mikrofonu przyznany. Przytrzymaj skrót ponownie."}));
  EXPECT_EQ(microphone->open_streams(), 0);
}

TEST_F(Recorder, AHudThatCannotShowFailsTheStartButTheTakeRecordsOn) {
  LogCapture log;
  desktop->fail_show("show hud: no window");
  recorder->start();
  ASSERT_TRUE(wait_for_states(1));
  // The error event alone does not tell whether the stream is open, so that is awaited separately.
  ASSERT_TRUE(app.wait_until([&] { return microphone->open_streams() == 1; }));
  EXPECT_EQ(states().front(), "error:Microphone unavailable");
  EXPECT_NE(log.text().find("[dictation/native] start failed: show hud: no window\n"), std::string::npos);
  recorder->stop();
  ASSERT_TRUE(app.wait_until([&] { return microphone->open_streams() == 0; }));
}

TEST_F(Recorder, AStreamErrorIsShownOnceByTheCaptureAndAgainAtTheReleaseAndKeepsNoFile) {
  LogCapture log;
  recorder->start();
  ASSERT_TRUE(wait_for_states(1));
  microphone->feed(std::vector<float>(32000, 0.5f));
  microphone->break_stream("device unplugged");
  microphone->break_stream("device unplugged");
  // Two loud seconds would be kept, as in KeptTake; that no file is left is due to the stream
  // error.
  clock_ms += 2000;
  recorder->stop();
  ASSERT_TRUE(wait_for_states(3));
  app.runtime().wait_until_idle();
  const auto all = states();
  // The two breaks give two log lines but one event, and the release gives the other. The errors
  // are counted rather than the list compared because a "hidden" from the 20 ms timer can fall
  // between them.
  EXPECT_EQ(std::count(all.begin(), all.end(), "error:Microphone unavailable"), 2);
  EXPECT_EQ(all.front(), "recording");
  const std::string line = "[dictation/native] input stream error: device unplugged\n";
  EXPECT_EQ(log.text(), line + line);
  EXPECT_EQ(files_in_recordings(), 0u);
}

TEST_F(Recorder, ATakeWhoseReleaseNeverComesEndsAtTheLongestLength) {
  // SetUp's recorder has a ten-minute limit; it is destroyed, and its thread joined, before
  // another is made on the same application.
  recorder.reset();
  start_recorder(20ms, 50ms);
  LogCapture log;
  recorder->start();
  // `clock_ms` stands still here, so the limit must run in real time, and the ended take has
  // length 0 and is dropped like a tap.
  ASSERT_TRUE(wait_for_states(2));  // recording, then hidden: the take ended by itself
  EXPECT_EQ(states(), (std::vector<std::string>{"recording", "hidden"}));
  EXPECT_EQ(microphone->open_streams(), 0);
  EXPECT_NE(log.text().find("longest length"), std::string::npos) << log.text();
  recorder->stop();  // the late release finds nothing
  recorder->start();
  ASSERT_TRUE(wait_for_states(3));
}

TEST_F(Recorder, AnOldErrorTimerNeverHidesTheNextTake) {
  recorder.reset();
  // The delay has to outlast the steps below, so that the second press comes while the error's
  // timer is still pending.
  start_recorder(300ms);
  microphone->fail_open("No default input device");
  recorder->start();
  ASSERT_TRUE(wait_for_states(1));
  microphone->fail_open(std::nullopt);
  recorder->start();
  ASSERT_TRUE(wait_for_states(2));
  app.runtime().wait_until_idle();  // the error's timer has run out
  // A timer that hid the HUD regardless of a newer take would add a third entry, "hidden", and
  // make "hide" the last desktop call.
  EXPECT_EQ(states(), (std::vector<std::string>{"error:Microphone unavailable", "recording"}));
  EXPECT_EQ(desktop->calls().back(), "show");
  EXPECT_EQ(microphone->open_streams(), 1);
}

}  // namespace

namespace {

// A take long and loud enough to be kept, handed to a real transcription job.
class KeptTake : public Recorder {
 protected:
  // The tiny model is selected but its file is not put in place, so transcription fails early
  // unless a test copies a model in.
  void SetUp() override {
    Recorder::SetUp();
    // An ASSERT inside the helper ends the helper alone; this wrapper carries its failure on and
    // ends SetUp too.
    ASSERT_NO_FATAL_FAILURE(testing_support::manage_take_transcription(app));
    common::set_program_dir_override(std::filesystem::path(MURMELO_TEST_BIN_DIR));  // ffmpeg and the helpers
  }
  // The override belongs to the whole process and would otherwise reach the tests that run after
  // this one.
  void TearDown() override { common::set_program_dir_override(std::nullopt); }

  // Two seconds at level 0.3 pass both the length and the silence check. The wait is met by any
  // earlier state, so this fits the first take of a test.
  void record_a_take() {
    recorder->start();
    ASSERT_TRUE(app.wait_until([&] { return states().size() >= 1; }));
    microphone->feed(std::vector<float>(32000, 0.3f));
    clock_ms += 2000;
    recorder->stop();
  }

  std::filesystem::path models() const { return data.path() / "Murmelo" / "models"; }
};

TEST_F(KeptTake, AFailedTranscriptionShowsDictationFailedAndKeepsTheTakeFile) {
  LogCapture log;
  record_a_take();
  ASSERT_TRUE(app.wait_until([&] { return states().size() >= 3; }));
  EXPECT_EQ(states()[1], "transcribing");
  // busy() can still be true when the error appears, and the next press below needs the finished
  // task.
  ASSERT_TRUE(app.wait_until([&] { return !recorder->busy(); }));
  app.runtime().wait_until_idle();
  const auto all = states();
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
            (std::vector<std::string>{"recording", "transcribing", "error:Dictation failed", "hidden"}));
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(log.text(), "[dictation/native] transcribe failed: Model tiny not downloaded\n");
  EXPECT_EQ(files_in_recordings(), 1u);
  EXPECT_EQ(microphone->access_requests(), 1);
  // The next press records again.
  recorder->start();
  ASSERT_TRUE(app.wait_until([&] { return states().size() >= 5; }));
  EXPECT_EQ(states().back(), "recording");
}

TEST_F(KeptTake, ATaskThatThrowsStillClearsBusySoTheNextPressRecords) {
  LogCapture log;
  desktop->throw_on_show(2);  // the first shows the take; the second would show the failed task's error
  record_a_take();
  // The throw leaves no event to wait for: the task is over once it has reached the second show.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (desktop->calls().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // The show that throws is recorded as a call too, which is how the loop above sees that the task
  // got there.
  ASSERT_EQ(desktop->calls().size(), 2u);
  app.runtime().wait_until_idle();
  EXPECT_EQ(log.text(), "[dictation/native] transcribe failed: Model tiny not downloaded\n");
  EXPECT_FALSE(recorder->busy());
  EXPECT_EQ(files_in_recordings(), 1u);
  recorder->start();
  // The first take already gave "recording" and "transcribing", so a size of 3 proves that the new
  // press was handled and not the old state seen again.
  ASSERT_TRUE(app.wait_until([&] { return states().back() == "recording" && states().size() >= 3; }));
}

// Makes every new thread fail to start while it lives: a stack larger than any address space.
class NoNewThreads {
 public:
  // A std::thread starts with the process's default attributes, so changing their stack size
  // reaches threads created deep inside the recorder. Reserving 2^50 bytes, one pebibyte, fails,
  // and the thread's creation with it. Threads already running, such as the recorder's own, keep
  // working.
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
    // The attributes are copied into the defaults, so `huge` can be destroyed right after.
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  // A copy would restore and destroy the same saved attributes a second time.
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t saved_;
};

TEST_F(KeptTake, ATakeWhoseTaskCannotStartStaysAndTheNextPressRecords) {
  LogCapture log;
  {
    // Lives for this block only: the press further down needs new threads to be possible again.
    const NoNewThreads no_threads;
    record_a_take();
    // The failed start is reported on the HUD, which hides at once for want of a timer thread.
    ASSERT_TRUE(app.wait_until([&] { return states().size() >= 4; }));
  }
  EXPECT_EQ(states(),
            (std::vector<std::string>{"recording", "transcribing", "error:Microphone unavailable", "hidden"}));
  EXPECT_NE(log.text().find("[dictation/native] stop failed: start dictation task: failed to spawn thread"),
            std::string::npos)
      << log.text();
  // No task ever ran, so the file was written before the task was to start, and it outlasts the
  // failure.
  EXPECT_EQ(files_in_recordings(), 1u);
  EXPECT_FALSE(recorder->busy());
  recorder->start();
  ASSERT_TRUE(wait_for_states(5));
  EXPECT_EQ(states().back(), "recording");
}

TEST_F(KeptTake, TheTranscriptGoesToTheClipboardAndTheTakeFileGoes) {
  std::filesystem::create_directories(models());
  // The file name matches the "tiny" in the managed settings; with it in place the job finds its
  // model.
  std::filesystem::copy_file(MURMELO_TEST_WHISPER_MODEL, models() / "ggml-tiny.bin");
  record_a_take();
  // Real inference on the CPU can be slow, hence a wait of minutes.
  ASSERT_TRUE(app.wait_until([&] { return states().size() >= 3; }, std::chrono::minutes(5)));
  ASSERT_TRUE(app.wait_until([&] { return !recorder->busy(); }));
  app.runtime().wait_until_idle();
  const auto all = states();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[1], "transcribing");
  // A model with random weights says anything or nothing: either the text is copied and previewed,
  // or nothing is copied and the HUD hides.
  const std::string clipboard = desktop->clipboard();
  if (clipboard.empty()) {
    EXPECT_EQ(all[2], "hidden");
  } else {
    EXPECT_EQ(all[2], "done:" + dictation::hud_preview(clipboard));
  }
  // The take file goes with either outcome, an empty transcript included.
  EXPECT_EQ(files_in_recordings(), 0u);
  for (const auto& progress : app.events_named("transcription:progress")) {
    EXPECT_TRUE(progress.payload["jobId"].get<std::string>().starts_with("dict_"));
  }
  // The job reports progress under a "dict_" id, but its end is told through "dictation:state" and
  // not through this event.
  EXPECT_TRUE(app.events_named("transcription:done").empty());
}

}  // namespace
