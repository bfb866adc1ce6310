#pragma once
// What the application shell's commands need of the desktop: the status-bar icon, the dock and the
// main window. The GTK host implements it; headless tests register a fake.
#include <memory>

#include "common/result.h"

namespace lib {

// The label of the main window, which the shell shows, hides and closes.
inline constexpr const char* kMainWindowLabel = "main";

class Shell {
 public:
  virtual ~Shell() = default;

  // Creates the status-bar icon "murmelo-tray" unless it exists; an existing icon is left as it is.
  virtual common::Status ensure_tray() = 0;
  virtual bool has_tray() const = 0;
  virtual common::Status set_tray_visible(bool visible) = 0;
  // True while a status-bar host shows the icon (false without an icon). Without one, a hidden
  // main window could not be brought back from the desktop.
  virtual bool tray_has_host() const = 0;

  // There is no dock on Linux: both answer success and change nothing.
  virtual common::Status set_dock_visible(bool visible) = 0;

  // Shows, unminimizes and focuses the window "main"; hides it. Errors are ignored.
  virtual void show_main_window() = 0;
  virtual void hide_main_window() = 0;
};

// The managed handle of the Shell (managed state is looked up by type).
struct ShellHandle {
  std::shared_ptr<Shell> shell;
};

}  // namespace lib
