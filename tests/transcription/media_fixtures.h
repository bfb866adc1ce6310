#pragma once
// Speech and audio made at test time, and the generated whisper model.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/app.h"
#include "support/fake_app.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

// The small random-weight model the build generates.
std::filesystem::path test_whisper_model();

// A WAV of `text` spoken by espeak-ng (mono, 22.05 kHz).
std::filesystem::path make_speech_clip(const std::filesystem::path& folder, const std::string& text,
                                       const std::string& name = "speech.wav");

// A file's audio as mono 16 kHz floats, decoded by ffmpeg (the media module's job in the program).
common::Result<std::vector<float>> decode_with_ffmpeg(const std::filesystem::path& path);

// A FakeApp whose events can be awaited from another thread.
class WatchedApp : public FakeApp {
 public:
  void emit(std::string_view event, const common::Json& payload) override;
  // Waits until `count` events named `name` were emitted; false after `timeout`.
  bool wait_for_events(std::string_view name, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until `done` holds, checked after every event; false after `timeout`.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  std::mutex mutex_;
  std::condition_variable emitted_;
};

// Registers decode_with_ffmpeg as the transcription engine's decoder on `app`.
void use_ffmpeg_decoder(lib::App& app);

}  // namespace testing_support
