// The system-audio commands through the dispatcher, against a scripted recorder in place of the
// real entry points.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

#include "common/clock.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "system_audio/commands.h"
#include "system_audio/entry_points.h"
#include "system_audio/state.h"
#include "system_audio/texts.h"

namespace {

namespace fs = std::filesystem;
using common::Json;

// Spelled out here instead of taken from system_audio::kNothingCaptured, so a change of the
// wording there makes a test fail.
constexpr const char* kNothingCaptured =
    "No system audio was captured. Start the recording before playback begins and make sure the sound plays "
    "through the default output device.";

// What the scripted recorder does at the next start or stop.
struct StartScript {
  std::size_t file_bytes = 0;  // the file it writes, or none when it fails
  bool succeeds = true;
  std::string error;  // written to the buffer on failure
};
// The default of 5000 bytes lies above the 4096-byte limit the commands apply, so a stop without a
// script counts as a real capture.
struct StopScript {
  std::size_t file_bytes = 5000;  // the file's size after the stop
  bool succeeds = true;
  std::string error;
};

// Each start or stop takes one step from the front of its queue, and an empty queue means the
// default step. The vectors log the arguments in call order, and `files` leads from a handle back
// to its path, so that the stop can find the file.
struct ScriptedRecorder {
  std::deque<StartScript> starts;
  std::deque<StopScript> stops;
  std::vector<std::string> started_paths;
  std::vector<int> excluded_pids;
  std::vector<bool> keep_flags;
  std::vector<void*> stopped_handles;
  std::map<void*, fs::path> files;
  // Starts at 1 because a handle made from 0 would be a null pointer, which means a failed start.
  int next_handle = 1;
};

// Cuts the text to length minus one and ends it with a NUL; a null or zero-length buffer is left
// alone.
void fill(char* buffer, std::size_t length, const std::string& text) {
  if (buffer != nullptr && length > 0) std::snprintf(buffer, length, "%s", text.c_str());
}

// Both lambdas hold their own reference to the script, so it lives as long as the entry points do,
// while the fixture reads and refills the same object.
system_audio::RecorderEntryPoints scripted(const std::shared_ptr<ScriptedRecorder>& script) {
  system_audio::RecorderEntryPoints entry_points;
  entry_points.start = [script](const char* path, int pid, char* error, std::size_t length) -> void* {
    // Logged before the outcome is chosen, so an empty started_paths proves that the command gave
    // up before it reached the recorder.
    script->started_paths.emplace_back(path);
    script->excluded_pids.push_back(pid);
    const StartScript step = script->starts.empty() ? StartScript{} : script->starts.front();
    if (!script->starts.empty()) script->starts.pop_front();
    if (!step.succeeds) {
      fill(error, length, step.error);
      return nullptr;
    }
    testing_support::write_text(path, std::string(step.file_bytes, 'x'));
    void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(script->next_handle++));
    script->files[handle] = path;
    return handle;
  };
  entry_points.stop = [script](void* handle, bool keep, char* error, std::size_t length) {
    script->stopped_handles.push_back(handle);
    script->keep_flags.push_back(keep);
    const StopScript step = script->stops.empty() ? StopScript{} : script->stops.front();
    if (!script->stops.empty()) script->stops.pop_front();
    // The file may have been removed by the test, and resize_file would throw then. The file stays
    // even when `keep` is false, so its removal after a cancel must come from the command layer.
    if (fs::exists(script->files[handle])) fs::resize_file(script->files[handle], step.file_bytes);
    if (!step.succeeds) fill(error, length, step.error);
    return step.succeeds;
  };
  return entry_points;
}

class SystemAudioCommands : public ::testing::Test {
 protected:
  SystemAudioCommands() : data_home_("XDG_DATA_HOME", temp_.path().string()) {
    // The fixed time ends up in the file name, which makes it predictable:
    // system-audio-1712345678901.wav.
    common::set_fake_clock(1712345678901);
    auto state = std::make_shared<system_audio::SystemAudioState>();
    state->recorder = scripted(script_);
    app_.state().manage(state);
  }
  // The fake clock is set outside this object, so it has to be cleared for the tests that follow.
  ~SystemAudioCommands() override { common::set_fake_clock(std::nullopt); }

  common::Result<Json> start() { return app_.invoke("start_system_audio_recording"); }
  common::Result<Json> stop() { return app_.invoke("stop_system_audio_recording"); }
  common::Result<Json> cancel() { return app_.invoke("cancel_system_audio_recording"); }
  fs::path recordings() const { return temp_.path() / "Murmelo" / "recordings"; }
  fs::path recording(const std::string& name) const { return recordings() / name; }
  std::size_t files_in_recordings() const {
    // A directory_iterator on a missing folder would throw, and the folder need not exist before
    // the first start.
    if (!fs::exists(recordings())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(recordings()), fs::directory_iterator()));
  }

  // The order of these members matters: data_home_ is built from temp_. On the way out app_ goes
  // first, then the variable is restored, and the folder is removed last.
  testing_support::TempDir temp_;
  testing_support::ScopedEnv data_home_;
  std::shared_ptr<ScriptedRecorder> script_ = std::make_shared<ScriptedRecorder>();
  testing_support::FakeApp app_;
};

TEST_F(SystemAudioCommands, StartThenStopAnswersTheFileWhichTheRecorderWrote) {
  ASSERT_TRUE(start().has_value());
  const fs::path file = recording("system-audio-1712345678901.wav");
  ASSERT_EQ(script_->started_paths, std::vector<std::string>{file.string()});
  // The process excluded from the capture is the program itself.
  EXPECT_EQ(script_->excluded_pids, std::vector<int>{static_cast<int>(::getpid())});

  const auto stopped = stop();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(*stopped, file.string());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(script_->keep_flags, std::vector<bool>{true});
  EXPECT_EQ(script_->stopped_handles.size(), 1u);

  // The first stop ended the session, so a second one finds nothing to stop.
  const auto again = stop();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "System audio recording is not active");
}

// The limit is exclusive: 4097 bytes are kept, while 4096 are refused and the file is deleted.
TEST_F(SystemAudioCommands, KeepsOnlyAFileOfMoreThan4096Bytes) {
  struct Case {
    std::size_t bytes;
    bool kept;
  };
  for (const Case& size : std::vector<Case>{{4097, true}, {4096, false}, {68, false}, {0, false}}) {
    // Sets the file size alone; the stop itself still succeeds, so the refusal comes from the size
    // check.
    script_->stops.push_back({size.bytes});
    ASSERT_TRUE(start().has_value());
    // Read from the log because the name varies: the clock stands still and the kept 4097-byte
    // file holds the plain name, so the later rounds get the suffix -1.
    const std::string path = script_->started_paths.back();
    const auto stopped = stop();
    EXPECT_EQ(stopped.has_value(), size.kept) << size.bytes;
    if (!size.kept) {
      EXPECT_EQ(stopped.error(), kNothingCaptured);
    }
    EXPECT_EQ(fs::exists(path), size.kept) << size.bytes;
  }
}

TEST_F(SystemAudioCommands, ASecondStartFailsAndTheFirstCaptureGoesOn) {
  ASSERT_TRUE(start().has_value());
  const auto second = start();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "System audio recording already in progress");
  // The refusal comes before the recorder is called, so the running capture is not disturbed and
  // can still be stopped normally.
  EXPECT_EQ(script_->started_paths.size(), 1u);
  EXPECT_TRUE(stop().has_value());
}

TEST_F(SystemAudioCommands, StopAndCancelWithoutACaptureAreRefused) {
  for (const auto& result : {stop(), cancel()}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "System audio recording is not active");
  }
  // Neither command may reach the recorder, as there is no handle to give it.
  EXPECT_TRUE(script_->stopped_handles.empty());
}

TEST_F(SystemAudioCommands, TakesTheNextFreeNameAndCountsADanglingLinkAsTaken) {
  fs::create_directories(recordings());
  testing_support::write_text(recording("system-audio-1712345678901.wav"), "earlier");
  // The link's target does not exist, so a check that follows links would report this name as
  // free. The plain name and -1 are both taken, which leaves -2.
  fs::create_symlink(temp_.path() / "nowhere", recording("system-audio-1712345678901-1.wav"));
  ASSERT_TRUE(start().has_value());
  EXPECT_EQ(script_->started_paths.back(), recording("system-audio-1712345678901-2.wav").string());
  EXPECT_EQ(testing_support::read_text(recording("system-audio-1712345678901.wav")), "earlier");
}

TEST_F(SystemAudioCommands, FailsWhenAll32NamesAreTaken) {
  fs::create_directories(recordings());
  testing_support::write_text(recording("system-audio-1712345678901.wav"), "");
  // The plain name and the suffixes 1 to 31 make up the 32 names that are tried.
  for (int suffix = 1; suffix <= 31; ++suffix) {
    testing_support::write_text(recording("system-audio-1712345678901-" + std::to_string(suffix) + ".wav"), "");
  }
  const auto started = start();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Failed to allocate a system audio recording path");
  EXPECT_TRUE(script_->started_paths.empty());
}

// The recorder's text is passed on trimmed, as the second case shows with its leading spaces and
// final newline. An empty text gives the general message. The refused stop after each failure
// shows that no session was left behind.
TEST_F(SystemAudioCommands, AFailedStartGivesTheRecordersTextAndKeepsNoSession) {
  struct Case {
    std::string written;
    std::string answered;
  };
  for (const Case& failure : std::vector<Case>{
           {"System audio capture needs a running sound server (PulseAudio or PipeWire).",
            "System audio capture needs a running sound server (PulseAudio or PipeWire)."},
           {"  Failed to create output WAV file: Permission denied (os error 13)\n",
            "Failed to create output WAV file: Permission denied (os error 13)"},
           {"", "System audio capture failed."},
       }) {
    script_->starts.push_back({0, false, failure.written});
    const auto started = start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), failure.answered);
    EXPECT_EQ(stop().error(), "System audio recording is not active");
  }
}

// The first round cancels cleanly, and the second has the recorder report a failed stop. The file
// must be gone both times, but the second failure still reaches the caller.
TEST_F(SystemAudioCommands, CancelRemovesTheFileEvenWhenTheStopFails) {
  ASSERT_TRUE(start().has_value());
  const auto cancelled = cancel();
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  // A successful cancel answers JSON null, where a stop answers the path.
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_FALSE(fs::exists(script_->started_paths.back()));
  EXPECT_EQ(script_->keep_flags, std::vector<bool>{false});

  // At 9000 bytes the file would pass the size limit, so its removal is due to the cancel alone.
  script_->stops.push_back({9000, false, "Failed to stop system audio capture."});
  ASSERT_TRUE(start().has_value());
  const auto failed = cancel();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to stop system audio capture.");
  EXPECT_FALSE(fs::exists(script_->started_paths.back()));
  EXPECT_EQ(files_in_recordings(), 0u);
}

// Unlike a cancel, a failed stop must not delete what was recorded. The session ends all the same,
// since otherwise the last start would be refused as already in progress.
TEST_F(SystemAudioCommands, AFailedStopWhileKeepingLeavesTheFileAndFreesTheState) {
  script_->stops.push_back({9000, false, "Failed to finish the system-audio recording: No space left on device"});
  ASSERT_TRUE(start().has_value());
  const auto stopped = stop();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "Failed to finish the system-audio recording: No space left on device");
  EXPECT_TRUE(fs::exists(script_->started_paths.back()));
  EXPECT_TRUE(start().has_value()) << "a new capture may start";
}

TEST_F(SystemAudioCommands, AKeptFileThatVanishedIsReportedWithTheSystemsText) {
  ASSERT_TRUE(start().has_value());
  // Removed while the capture runs. The scripted stop skips its resize and still succeeds, so the
  // error comes from the command's own look at the file.
  fs::remove(script_->started_paths.back());
  const auto stopped = stop();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "read system-audio recording: No such file or directory (os error 2)");
}

TEST_F(SystemAudioCommands, RefusesADataRootThatIsNotUtf8BeforeTheRecorderStarts) {
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, but no continuation bytes follow it, so
  // the path is invalid.
  const fs::path odd = temp_.path() / "caf\xe9";
  // Overrides the fixture's value within this test and puts it back at the end of the scope.
  testing_support::ScopedEnv odd_home("XDG_DATA_HOME", odd.string());
  const auto started = start();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "non-utf8 system-audio output path");
  EXPECT_TRUE(script_->started_paths.empty());
}

// The page turns any text holding one of these phrases into its own permission message; the Linux
// texts have no permission to speak of and must reach the user as they are.
TEST(SystemAudioTexts, HoldNoneOfThePagesPermissionPhrases) {
  const std::vector<std::string> phrases{"system audio recording permission denied",
                                         "system-audio recording permission denied",
                                         "screen recording permission denied",
                                         "screen & system audio recording",
                                         "system audio recording permission",
                                         "screen recording",
                                         "user declined"};
  for (std::string text : {std::string(system_audio::kNothingCaptured), std::string(system_audio::kNoSoundServer),
                           std::string("System audio recording already in progress"),
                           std::string("System audio recording is not active")}) {
    // The phrases are in lower case, so the texts are lowered before the search. Taking each
    // character as unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const std::string& phrase : phrases) EXPECT_EQ(text.find(phrase), std::string::npos) << text;
  }
}

TEST(SystemAudioErrorBuffer, ReadsUpToTheFirstNulTrimmedWithInvalidBytesReplaced) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::string text;
  };
  // The first two cases pass an explicit size, because a string built from the bare literal would
  // end at the embedded NUL. In the last one no NUL comes within the given length of 3, so the
  // length alone ends the text. The invalid byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
  for (const Case& buffer : std::vector<Case>{
           {std::string("boom\0tail", 9), 9, "boom"},
           {std::string("\0boom", 5), 5, "System audio capture failed."},
           {"boom", 0, "System audio capture failed."},
           {" \t boom \n", 9, "boom"},
           {"abc\xff", 4, "abc\xEF\xBF\xBD"},
           {"abcdef", 3, "abc"},
       }) {
    EXPECT_EQ(system_audio::read_error_buffer(buffer.bytes.data(), buffer.length), buffer.text) << buffer.bytes;
  }
  // A null buffer gives the general message even though the length claims 10 bytes.
  EXPECT_EQ(system_audio::read_error_buffer(nullptr, 10), "System audio capture failed.");
}

// These calls go to the real entry points, and each lacks a required argument, so the refusal can
// be tested without a capture.
TEST(SystemAudioEntryPoints, RefuseMissingArgumentsAndCutTheirTextToTheBuffer) {
  char buffer[2048] = {};
  EXPECT_EQ(mu_system_audio_start(nullptr, 0, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "Missing system-audio output path.");
  EXPECT_FALSE(mu_system_audio_stop(nullptr, true, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "System audio capture session is missing.");

  char small[10];
  // Filled with a visible character, so a missing terminator would show up in the comparison. Ten
  // bytes leave room for the nine characters of "System au" and the NUL.
  std::memset(small, '#', sizeof small);
  EXPECT_FALSE(mu_system_audio_stop(nullptr, true, small, sizeof small));
  EXPECT_STREQ(small, "System au") << "cut to the length minus one, NUL-terminated";
  EXPECT_FALSE(mu_system_audio_stop(nullptr, true, nullptr, 0)) << "no buffer, no write";
}

}  // namespace
