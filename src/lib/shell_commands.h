#pragma once
// Commands of the application shell: get_startup_context, set_background_mode, quit_app.
#include "common/result.h"

namespace lib {

class App;
class CommandTable;
struct BackgroundMode;
class Shell;

// Stores the flag, makes sure the status-bar icon exists and shows or hides it, and shows the dock
// icon when the mode is off. The first failing step's text is returned; the flag stays stored.
common::Status set_background_mode(Shell& shell, BackgroundMode& mode, bool enabled);

// The close request of the main window: hide to the status-bar icon in background mode while a
// status-bar host shows it, else quit.
void handle_main_close_request(App& app, Shell& shell, const BackgroundMode& mode);

void register_shell_commands(CommandTable& table);

}  // namespace lib
