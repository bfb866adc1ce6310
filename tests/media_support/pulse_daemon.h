#pragma once
// A private PulseAudio daemon for tests that play or record sound: its own socket in a temporary
// folder, one null sink as the default output device, no other modules, no autospawn. PULSE_SERVER
// points at it while the object lives; the daemon is stopped by its process id.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "support/temp_dir.h"

namespace media_testing {

class PulseDaemon {
 public:
  // Starts the daemon and waits until it answers; fails the calling test when it cannot.
  PulseDaemon();
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // True once the daemon answers.
  bool ready() const { return ready_; }
  // "unix:<socket>", as PULSE_SERVER holds it.
  const std::string& server() const { return server_; }
  // The null sink, the daemon's default output device.
  static constexpr const char* kSink = "murmelo_test_sink";
  // Runs pactl against this daemon: its standard output, or why it failed.
  common::Result<std::string> pactl(std::vector<std::string> arguments) const;
  // Plays an audio file into the sink with paplay and returns when it has been played.
  void play(const std::filesystem::path& file) const;
  // The daemon's own log, for failure messages.
  std::string log() const;

 private:
  void start();

  testing_support::TempDir folder_;
  std::string server_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::unique_ptr<testing_support::ScopedEnv> pulse_server_;
};

}  // namespace media_testing
