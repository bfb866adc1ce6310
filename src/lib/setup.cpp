/*
 * Runs the start-up hooks in a fixed order and provides the sweep of leftover temporary files. The
 * first four hooks end the setup when they fail, so nothing after them runs; the last three only
 * log their error and let the next one go on.
 */
#include "lib/setup.h"

#include "common/scoped_temp_file.h"
#include "lib/data_root.h"

namespace lib {

namespace {

// An empty hook counts as success.
common::Status run_fatal(const std::function<common::Status()>& step) { return step ? step() : common::Status{}; }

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
  run_logged(steps.sweep_leftover_temp_files, "startup", "failed to remove leftover temporary files: ");
  return {};
}

common::Status sweep_leftover_temp_files(std::span<const char* const> folders) {
  // Finding the data root may itself run the migration; its failure is the only error this
  // function returns.
  MU_TRY(const auto data_root, app_data_dir());
  for (const char* folder : folders) common::sweep_temp_siblings(data_root / folder);
  return {};
}

std::string setup_failure_text(const std::string& error) {
  return "Failed to setup app: error encountered during setup hook: " + error;
}

}  // namespace lib
