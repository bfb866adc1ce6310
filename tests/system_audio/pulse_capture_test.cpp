// Real capture of the default output device's monitor, from a private PulseAudio daemon that the
// test starts, with speech played into its null sink.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/wav_reader.h"
#include "media_support/media_fixtures.h"
#include "media_support/pulse_daemon.h"
#include "media_support/signal_checks.h"
#include "media_support/silent_server.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "system_audio/pulse_recorder.h"
#include "system_audio/state.h"

namespace {

namespace fs = std::filesystem;
using common::Json;

constexpr const char* kNoSoundServer = "System audio capture needs a running sound server (PulseAudio or PipeWire).";

// Builds the number from its highest byte down, so the byte at `offset` ends up lowest, as WAV
// sizes are little-endian. Bytes 01 02 00 00 give 0x0201, which is 513. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the bits above it. The caller must
// make sure that `offset + 3` lies inside the string.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Each test gets a fresh data folder and app, so a file found under `recordings()` comes from that
// test's own capture.
class SystemAudioCapture : public ::testing::Test {
 protected:
  SystemAudioCapture() : data_home_("XDG_DATA_HOME", temp_.path().string()) {
    app_.state().manage(std::make_shared<system_audio::SystemAudioState>());
  }

  fs::path recordings() const { return temp_.path() / "Murmelo" / "recordings"; }
  // A directory iterator on a missing folder would throw, and a test may ask before a capture has
  // made the folder, so that case counts as zero.
  std::size_t files_in_recordings() const {
    if (!fs::exists(recordings())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(recordings()), fs::directory_iterator()));
  }

  // The order matters: `data_home_` is built from the path of `temp_`, and members are destroyed
  // in reverse, so the app goes before the environment variable and the folder it uses.
  testing_support::TempDir temp_;
  testing_support::ScopedEnv data_home_;
  testing_support::FakeApp app_;
};

TEST_F(SystemAudioCapture, SpeechPlayedThroughTheDefaultDeviceEndsUpInTheFile) {
  const fs::path speech = media_testing::speech_wav();
  media_testing::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());

  const auto started = app_.invoke("start_system_audio_recording");
  ASSERT_TRUE(started.has_value()) << started.error() << "\n" << daemon.log();
  daemon.play(speech);

  // While the capture runs, the header already describes the audio written so far.
  const fs::path file = fs::directory_iterator(recordings())->path();
  const std::string partial = media_testing::read_bytes(file);
  // The header takes 68 bytes: the data size sits at offset 64 and the samples follow it. This
  // check also keeps the reads below inside the string.
  ASSERT_GE(partial.size(), 68u);
  EXPECT_GT(u32_at(partial, 64), 0u) << "data size brought up to date during the capture";
  // Not an equality: samples may have reached the file after the header was last brought up to
  // date, but the header must not promise more than is there.
  EXPECT_LE(68 + u32_at(partial, 64), partial.size());
  // The RIFF size at offset 4 leaves out the first 8 bytes of the file, so it is the data size
  // plus 68 - 8 = 60.
  EXPECT_EQ(u32_at(partial, 4), u32_at(partial, 64) + 60);

  const auto stopped = app_.invoke("stop_system_audio_recording");
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(stopped->get<std::string>(), file.string());

  const std::string bytes = media_testing::read_bytes(file);
  EXPECT_EQ(u32_at(bytes, 64) + 68, bytes.size()) << "final sizes";
  auto reader = audio::WavReader::open(file);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(reader->format().kind, audio::WavSampleKind::Float);
  EXPECT_EQ(reader->format().channels, 1);
  EXPECT_EQ(reader->format().sample_rate, 48000u);
  auto samples = reader->read_all_samples();
  ASSERT_TRUE(samples.has_value()) << samples.error();
  // With one channel a sample is a frame, so 96000 samples are two seconds.
  const double seconds = static_cast<double>(samples->size()) / 48000.0;
  // The margin lets up to a fifth of the speech be missing, for instance at the edges of the
  // capture.
  EXPECT_GT(seconds, 0.8 * media_testing::sox_duration(speech));
  // Length alone would also be reached by a recording of silence.
  EXPECT_GT(media_testing::rms(*samples), 0.01) << "the speech is heard in the capture";
}

TEST_F(SystemAudioCapture, WhenTheOutputDeviceGoesTheCaptureKeepsWhatItHadAndNeverRecordsAnotherSource) {
  const fs::path speech = media_testing::speech_wav();
  media_testing::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns a string, so a
  // failed command is reported and yields an empty string.
  const auto pactl = [&](std::vector<std::string> arguments) {
    auto run = daemon.pactl(std::move(arguments));
    EXPECT_TRUE(run) << run.error();
    return run.value_or(std::string());
  };
  // A microphone that never falls silent, as the default source: where a stream that followed a
  // move would end up.
  pactl({"load-module", "module-null-sink", "sink_name=microphone", "rate=48000"});
  pactl({"load-module", "module-sine", "sink=microphone", "frequency=440"});
  // The monitor exists only once its sink has been loaded, so this comes after the first command.
  pactl({"set-default-source", "microphone.monitor"});

  ASSERT_TRUE(app_.invoke("start_system_audio_recording").has_value());
  const fs::path file = fs::directory_iterator(recordings())->path();
  daemon.play(speech);
  // The module that made the output device: the line of `list short modules` that names it.
  const std::string modules = pactl({"list", "short", "modules"});
  // Searches backwards from the sink's name to the newline that ends the line before. If the
  // module is on the first line, rfind gives npos, and `line + 1` wraps to 0, the start of the
  // text. The module's number is what stands before the first tab: a line starting
  // "23\tmodule-null-sink" yields "23".
  const std::size_t line =
      modules.rfind('\n', modules.find(std::string("sink_name=") + media_testing::PulseDaemon::kSink));
  pactl({"unload-module", modules.substr(line + 1, modules.find('\t', line + 1) - line - 1)});
  // Audio already on its way may still be written after the device goes, so the size is taken only
  // after this pause. In the second that follows, a stream moved to the sine would make the file
  // grow.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto size_when_the_device_went = fs::file_size(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(fs::file_size(file), size_when_the_device_went) << "the capture went on from another source";

  const auto stopped = app_.invoke("stop_system_audio_recording");
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(stopped->get<std::string>(), file.string());
  auto reader = audio::WavReader::open(file);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  auto samples = reader->read_all_samples();
  ASSERT_TRUE(samples.has_value()) << samples.error();
  EXPECT_GT(static_cast<double>(samples->size()) / 48000.0, 0.8 * media_testing::sox_duration(speech))
      << "what the device played before it went is kept";
}

TEST_F(SystemAudioCapture, CancelRemovesTheCapture) {
  media_testing::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  ASSERT_TRUE(app_.invoke("start_system_audio_recording").has_value());
  // Shows that there was a file to remove, so the zero below is the work of the cancel.
  EXPECT_EQ(files_in_recordings(), 1u);
  const auto cancelled = app_.invoke("cancel_system_audio_recording");
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ(files_in_recordings(), 0u);
}

TEST_F(SystemAudioCapture, WithoutASoundServerTheStartFailsAndLeavesNoFile) {
  // Names a socket path that nothing has created, in place of any server set in the environment.
  testing_support::ScopedEnv nowhere("PULSE_SERVER", "unix:" + (temp_.path() / "no-server").string());
  const auto started = app_.invoke("start_system_audio_recording");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), kNoSoundServer);
  EXPECT_EQ(files_in_recordings(), 0u);
  // The failed start must not leave a recording registered, or this stop would find one.
  EXPECT_EQ(app_.invoke("stop_system_audio_recording").error(), "System audio recording is not active");
}

TEST_F(SystemAudioCapture, AServerThatNeverAnswersFailsTheStartWithinItsTimeLimit) {
  const fs::path socket = temp_.path() / "hung";
  media_testing::SilentServer hung(socket);
  testing_support::ScopedEnv server("PULSE_SERVER", "unix:" + socket.string());
  const fs::path file = temp_.path() / "capture.wav";
  const auto began = std::chrono::steady_clock::now();
  // Called directly, not through the command, so that the test can set a time limit of its own.
  auto recording = system_audio::start_recording(file, {.server_timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(recording.has_value());
  EXPECT_EQ(recording.error(), kNoSoundServer);
  // The client library would give up by itself after 30 s: the limit must end the start well before.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SystemAudioCapture, AStopWithoutASingleFrameRemovesTheFile) {
  media_testing::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  // A suspended device delivers nothing to its monitor.
  const auto suspended = daemon.pactl({"suspend-sink", media_testing::PulseDaemon::kSink, "1"});
  ASSERT_TRUE(suspended) << suspended.error();
  const fs::path file = temp_.path() / "silent.wav";
  auto recording = system_audio::start_recording(file);
  ASSERT_TRUE(recording.has_value()) << recording.error();
  // The file is created at the start, before any audio, so its absence at the end shows that
  // `finish` deleted it.
  EXPECT_TRUE(fs::exists(file));
  const auto finished = recording->finish(true);
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error(),
            "No system audio was captured. Start the recording before playback begins and make sure the sound "
            "plays through the default output device.");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SystemAudioCapture, RefusesToRecordThroughAPlantedLink) {
  media_testing::PulseDaemon daemon;
  ASSERT_TRUE(daemon.ready());
  const fs::path target = temp_.path() / "precious.txt";
  testing_support::write_text(target, "keep me");
  const fs::path file = temp_.path() / "planted.wav";
  // The link leads to an existing file, which a plain open for writing would follow and empty.
  fs::create_symlink(target, file);
  auto recording = system_audio::start_recording(file);
  ASSERT_FALSE(recording.has_value());
  // rfind with position 0 tries only the start of the text, so this is a prefix test. The reason
  // that follows the prefix is left open.
  EXPECT_EQ(recording.error().rfind("Failed to create output WAV file: ", 0), 0u) << recording.error();
  EXPECT_EQ(testing_support::read_text(target), "keep me");
  // The failed start must not delete what it found at the path either.
  EXPECT_TRUE(fs::is_symlink(file));
}

}  // namespace
