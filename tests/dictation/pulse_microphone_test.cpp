// The microphone against a private PulseAudio daemon whose default source is a pipe the test feeds.
#include "dictation/pulse_microphone.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "media_support/pulse_daemon.h"
#include "media_support/silent_server.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Drives the microphone from end to end: a test loads a pipe source into its own daemon, opens the
// default input, writes raw frames into the pipe and polls the take for the values they should
// become. Other cases remove the source during a take, or leave nothing usable to open, and check
// the reported text. The order matters: the source must exist and be the default before the
// microphone opens it, and frames are fed only once it is open. The fixture is built anew for each
// test, so sources and default settings do not carry over.
class PulseMicrophone : public ::testing::Test {
 public:  // the cases of a table feed through it
  void SetUp() override { ASSERT_TRUE(daemon.ready()); }
  void TearDown() override {
    // A descriptor of -1 means that no pipe is open, as in tests that add no source.
    if (pipe_fd >= 0) close(pipe_fd);
  }

  // Adds a pipe source of `format` (the module makes its pipe) and makes it the default source.
  void add_pipe_source(const std::string& format, int channels) {
    const auto fifo = folder / "mic.fifo";
    ASSERT_TRUE(daemon.pactl({"load-module", "module-pipe-source", "source_name=test_mic", "file=" + fifo.string(),
                              "format=" + format, "rate=48000", "channels=" + std::to_string(channels)}));
    ASSERT_TRUE(daemon.pactl({"set-default-source", "test_mic"}));
    // Without O_CREAT this needs the pipe the module has made, and opening a pipe for writing
    // alone blocks until a reader has it open, so the module is loaded first.
    pipe_fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe_fd, 0);
  }

  template <class Sample>
  void feed(const std::vector<Sample>& samples) {
    // One write must take everything, as a short count fails the test. Each table case sends 19200
    // bytes, for example 4800 frames of 2 channels at 2 bytes, which fits a Linux pipe's default
    // 64 KiB.
    ASSERT_EQ(write(pipe_fd, samples.data(), samples.size() * sizeof(Sample)),
              static_cast<ssize_t>(samples.size() * sizeof(Sample)));
  }

  // Waits until the take holds `count` samples equal to `value`.
  bool wait_for_samples(dictation::TakeSamples& take, float value, std::size_t count) {
    // Matches are counted anywhere in the take, so other samples before or between the fed ones do
    // no harm.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The inner block releases the mutex before the sleep, so the take can be filled between
        // polls.
        std::lock_guard lock(take.mutex);
        std::size_t matching = 0;
        for (const float sample : take.samples) matching += std::fabs(sample - value) < 1e-4f ? 1 : 0;
        if (matching >= count) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so the fixture lets go of its microphone before the
  // folder and the daemon.
  media_testing::PulseDaemon daemon;
  testing_support::TempDir folder;
  int pipe_fd = -1;
  std::shared_ptr<dictation::Microphone> microphone = dictation::pulse_microphone();
};

TEST_F(PulseMicrophone, EachDeliveredFormatBecomesMonoFloatAtTheSourceRate) {
  const struct {
    const char* format;
    int channels;
    // Takes the fixture because each row feeds a different sample type, and so needs its own
    // instance of the feed template.
    std::function<void(PulseMicrophone&)> feed;
    // Compared within 1e-4, so 16384 may be scaled by 32767 or 32768: halved, these give 0.250008
    // and 0.25, and both pass.
    float expected;
  } cases[] = {
      // 16-bit stereo: the mean of left 16384 and right 0.
      {"s16le", 2,
       [](PulseMicrophone& self) {
         std::vector<std::int16_t> frames;
         for (int i = 0; i < 4800; ++i) frames.insert(frames.end(), {16384, 0});
         self.feed(frames);
       },
       16384.0f / 32767.0f / 2.0f},
      {"float32le", 1, [](PulseMicrophone& self) { self.feed(std::vector<float>(4800, 0.5f)); }, 0.5f},
      // 32-bit integers have no path of their own: the server hands them over as floats.
      {"s32le", 1, [](PulseMicrophone& self) { self.feed(std::vector<std::int32_t>(4800, 1 << 29)); }, 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    if (pipe_fd >= 0) {
      close(pipe_fd);
      // Reset at once, so that TearDown does not close the same descriptor again if a later step
      // fails.
      pipe_fd = -1;
      ASSERT_TRUE(daemon.pactl({"unload-module", "module-pipe-source"}));
      std::filesystem::remove(folder / "mic.fifo");  // in case the module left it
    }
    add_pipe_source(c.format, c.channels);
    auto take = std::make_shared<dictation::TakeSamples>();
    auto opened = microphone->open_default_input({take, [](const std::string&) {}});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->sample_rate, 48000u);
    c.feed(*this);
    EXPECT_TRUE(wait_for_samples(*take, c.expected, 4800));
  }
}

TEST_F(PulseMicrophone, LosingTheDeviceIsAStreamError) {
  add_pipe_source("s16le", 1);
  // Declared before the opened input because its callback refers to them: locals are destroyed in
  // reverse order, so they outlive it.
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> errors;
  auto take = std::make_shared<dictation::TakeSamples>();
  auto opened = microphone->open_default_input({take, [&](const std::string& error) {
                                                  std::lock_guard lock(mutex);
                                                  errors.push_back(error);
                                                  reported.notify_all();
                                                }});
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(daemon.pactl({"unload-module", "module-pipe-source"}));
  std::unique_lock lock(mutex);
  // The predicate also catches an error reported before the wait began.
  ASSERT_TRUE(reported.wait_for(lock, 30s, [&] { return !errors.empty(); }));
  EXPECT_NE(errors.front().find("went away"), std::string::npos) << errors.front();
}

TEST_F(PulseMicrophone, AMonitorOfTheSpeakersOrNoServerIsNoInputDevice) {
  ASSERT_TRUE(daemon.pactl({"set-default-source", std::string(media_testing::PulseDaemon::kSink) + ".monitor"}));
  auto opened = microphone->open_default_input({std::make_shared<dictation::TakeSamples>(), {}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No default input device");

  testing_support::FakeApp app;
  app.state().manage(std::make_shared<dictation::MicrophoneHandle>(dictation::MicrophoneHandle{microphone}));
  EXPECT_EQ(app.invoke("request_microphone_permission"), common::Json(false));
  // The same handle now answers true, so the answer must follow the current default source and not
  // an earlier result.
  add_pipe_source("s16le", 1);
  EXPECT_EQ(app.invoke("request_microphone_permission"), common::Json(true));

  // Set last, as the steps above need the daemon. The microphone already exists, so it has to heed
  // the variable at each open.
  testing_support::ScopedEnv no_server("PULSE_SERVER", "unix:" + (folder / "nothing").string());
  opened = microphone->open_default_input({std::make_shared<dictation::TakeSamples>(), {}});
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("No default input device: no sound server")) << opened.error();
}

TEST_F(PulseMicrophone, AServerThatNeverAnswersFailsTheStartWithinItsTimeLimit) {
  const auto socket = folder / "hung";
  media_testing::SilentServer hung(socket);
  testing_support::ScopedEnv server("PULSE_SERVER", "unix:" + socket.string());
  // The 20 s bound below lies between the two limits, so it tells them apart and still leaves a
  // slow machine 15 s to spare.
  const auto began = std::chrono::steady_clock::now();
  const auto opened = microphone->open_default_input({std::make_shared<dictation::TakeSamples>(), {}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "No default input device: no sound server (Timeout)");
  // The client library gives up by itself only after 30 s; the start's own limit is 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
}

}  // namespace
