#pragma once
// SystemAudioState: the one running system-audio capture, if any, behind a mutex. Registered at
// start-up; tests put a scripted recorder in place of the real entry points.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "system_audio/entry_points.h"

namespace system_audio {

// The recorder as the command layer sees it: the two flat entry points.
struct RecorderEntryPoints {
  std::function<void*(const char* path, int excluded_pid, char* error_buffer, std::size_t length)> start =
      mu_system_audio_start;
  std::function<bool(void* handle, bool keep_output, char* error_buffer, std::size_t length)> stop =
      mu_system_audio_stop;
};

// A running capture: its file and the handle, which the session owns until it is stopped.
struct SystemAudioSession {
  std::filesystem::path output_path;
  void* handle = nullptr;
};

struct SystemAudioState {
  std::mutex mutex;
  std::optional<SystemAudioSession> session;
  RecorderEntryPoints recorder;
};

}  // namespace system_audio
