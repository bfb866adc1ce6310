#pragma once
// How the process was started, and what closing the main window does.
#include <atomic>

#include "common/json.h"

namespace lib {

// Fixed at start: true when the process was started with the argument "--autostart" (as the
// login entry starts it).
struct LaunchContext {
  bool launched_from_autostart = false;

  // {"launched_from_autostart": bool}; the key keeps its underscores, the page reads it so.
  common::Json to_json() const { return common::Json{{"launched_from_autostart", launched_from_autostart}}; }
};

// True: a close request of the main window hides it to the status-bar icon; false: it quits.
struct BackgroundMode {
  std::atomic<bool> enabled{true};
};

// Scans the process arguments (program path included) for one equal, byte for byte, to
// "--autostart". Every other argument is ignored without a word.
LaunchContext scan_launch_arguments(int argc, const char* const* argv);

}  // namespace lib
