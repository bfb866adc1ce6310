#pragma once
// The setup step: runs once on the event-loop thread when the loop is ready, after the windows of
// the manifest exist and before any command of the page is handled.
//
// Each step is a hook so that start-up stays testable without a display; a step whose module does
// not exist yet is left empty and skipped.
#include <functional>
#include <span>
#include <string>

#include "common/log.h"
#include "common/result.h"

namespace lib {

struct SetupSteps {
  std::function<common::Status()> create_dictation;           // NativeDictationState
  std::function<common::Status()> add_launch_at_login;        // fatal on error
  std::function<common::Status()> open_history;               // fatal on error (both opens failed)
  std::function<common::Status()> build_and_install_menu;     // fatal on error
  std::function<common::Status()> ensure_tray;                // logged only
  std::function<common::Status()> register_default_shortcut;  // logged only
  std::function<common::Status()> sweep_leftover_temp_files;  // logged only
};

// Runs the steps in order; the first fatal error ends the step with its text.
common::Status setup_app(const SetupSteps& steps);

// Removes the temporary files (common::ScopedTempFile::beside names) that a run which ended mid-write
// left in `folders` under the data root; finished files and a download's ".partial" stay. Only the
// single running instance may call it: another instance's writes in progress would go too.
common::Status sweep_leftover_temp_files(std::span<const char* const> folders);

// The line the program writes before it exits with status 101 after a failed setup step.
std::string setup_failure_text(const std::string& error);

// Opens the library with `open`, falling back to `open_in_memory` with the "[history]" line;
// when both fail: "history init failed: {first}; fallback failed: {second}".
template <class Db>
common::Result<Db> open_with_fallback(const std::function<common::Result<Db>()>& open,
                                      const std::function<common::Result<Db>()>& open_in_memory) {
  auto opened = open();
  if (opened) return opened;
  common::log("history", "falling back to in-memory db: " + opened.error());
  auto fallback = open_in_memory();
  if (fallback) return fallback;
  return common::fail("history init failed: " + opened.error() + "; fallback failed: " + fallback.error());
}

}  // namespace lib
