#include "lib/setup.h"

namespace lib {

namespace {

common::Status run_fatal(const std::function<common::Status()>& step) {
  return step ? step() : common::Status{};
}

void run_logged(const std::function<common::Status()>& step, std::string_view tag, std::string_view context) {
  if (!step) return;
  if (auto outcome = step(); !outcome) common::log(tag, std::string(context) + outcome.error());
}

}  // namespace

common::Status setup_app(const SetupSteps& steps) {
  MU_CHECK(run_fatal(steps.create_dictation));
  MU_CHECK(run_fatal(steps.add_launch_at_login));
  MU_CHECK(run_fatal(steps.open_history));
  MU_CHECK(run_fatal(steps.build_and_install_menu));
  run_logged(steps.ensure_tray, "tray", "failed to create native tray: ");
  run_logged(steps.register_default_shortcut, "dictation", "failed to register default shortcut: ");
  return {};
}

std::string setup_failure_text(const std::string& error) {
  return "Failed to setup app: error encountered during setup hook: " + error;
}

}  // namespace lib
