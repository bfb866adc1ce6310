#pragma once
// Records what the default output device plays: its monitor source, through the sound server's
// client library (PulseAudio, or PipeWire's server for the same protocol), downmixed to mono
// 32-bit float at the device's rate, into a new WAV file.
//
// The monitor carries every program's sound, this one's included; nothing can be left out.
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/result.h"

namespace system_audio {

struct RecorderOptions {
  // How long the start may wait for the sound server (connection, device look-up, stream); a hung
  // server then fails the start instead of holding up the caller.
  std::chrono::milliseconds server_timeout{5000};
};

class PulseRecorder;

// A running capture. Going away without finish() stops it and leaves the file as it stands.
class Recording {
 public:
  explicit Recording(std::unique_ptr<PulseRecorder> recorder);
  ~Recording();
  Recording(Recording&&) noexcept;
  Recording& operator=(Recording&&) = delete;

  // Stops the capture and closes the file. When keeping and not a single frame arrived, the file is
  // removed and the capture fails with the nothing-captured text. The file is otherwise left in
  // place, whatever the outcome.
  common::Status finish(bool keep_output);

 private:
  std::unique_ptr<PulseRecorder> recorder_;
};

// Connects to the sound server without starting one, creates `path` exclusively (never through a
// symbolic link) and starts recording into it. A failed start leaves no file.
common::Result<Recording> start_recording(const std::filesystem::path& path, const RecorderOptions& options = {});

}  // namespace system_audio
