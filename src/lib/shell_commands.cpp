#include "lib/shell_commands.h"

#include "lib/dispatcher.h"
#include "lib/launch_context.h"
#include "lib/shell.h"

namespace lib {

common::Status set_background_mode(Shell& shell, BackgroundMode& mode, bool enabled) {
  mode.enabled.store(enabled, std::memory_order_relaxed);
  MU_CHECK(shell.ensure_tray());
  if (shell.has_tray()) MU_CHECK(shell.set_tray_visible(enabled));
  if (!enabled) MU_CHECK(shell.set_dock_visible(true));
  return {};
}

void handle_main_close_request(App& app, Shell& shell, const BackgroundMode& mode) {
  if (mode.enabled.load(std::memory_order_relaxed)) {
    (void)shell.ensure_tray();
    // There is no dock icon to bring a hidden window back: without a status-bar host showing the
    // icon, hiding would leave a process nobody sees, so the close quits instead.
    if (shell.tray_has_host()) {
      (void)shell.set_tray_visible(true);
      shell.hide_main_window();
      return;
    }
  }
  app.request_exit(0);
}

namespace {

common::Result<common::Json> get_startup_context(Call& call) {
  MU_TRY(auto context, call.managed<LaunchContext>("state"));
  return context->to_json();
}

common::Result<common::Json> set_background_mode_command(Call& call) {
  MU_TRY(auto mode, call.managed<BackgroundMode>("state"));
  MU_TRY(auto handle, call.managed<ShellHandle>("app"));
  MU_TRY(bool enabled, call.args.boolean("enabled"));
  MU_CHECK(set_background_mode(*handle->shell, *mode, enabled));
  return nullptr;
}

common::Result<common::Json> quit_app(Call& call) {
  call.app.request_exit(0);
  return nullptr;
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add("get_startup_context", Mode::Sync, get_startup_context);
  table.add("set_background_mode", Mode::Sync, set_background_mode_command);
  table.add("quit_app", Mode::Sync, quit_app);
}

}  // namespace lib
