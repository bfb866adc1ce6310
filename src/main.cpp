// murmelo: the desktop program.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "audio/derived_media.h"
#include "commands/command_table.h"
#include "common/log.h"
#include "dictation/hud.h"
#include "dictation/portal_shortcut.h"
#include "dictation/pulse_microphone.h"
#include "dictation/recorder.h"
#include "dictation/shortcut.h"
#include "dictation/state.h"
#include "dictation/x11_shortcut.h"
#include "history/db.h"
#include "host/application_entry.h"
#include "host/automation_argument.h"
#include "host/desktop_app.h"
#include "host/gdk_backend.h"
#include "host/heap_release.h"
#include "host/web_process_heap.h"
#include "ingest/ingest.h"
#include "lib/data_root.h"
#include "lib/launch_context.h"
#include "lib/setup.h"
#include "lib/shell_commands.h"
#include "model_manager/catalogue.h"
#include "model_manager/download.h"
#include "system_audio/state.h"
#include "transcription/types.h"
#include "updates/updates.h"

namespace {

struct ApplicationContext {
  manifest::ApplicationManifest manifest;
  std::optional<host::AssetTable> assets;
};

struct ContextJob {
  common::Result<ApplicationContext> context = common::fail("not built");
};

// Reads the compiled-in manifest, permissions and page table; runs on a thread of its own because
// building the context needs a large stack.
void* build_context(void* job_pointer) {
  auto* job = static_cast<ContextJob*>(job_pointer);
  auto manifest = manifest::load_embedded_manifest();
  if (!manifest) {
    job->context = common::fail(manifest.error());
    return nullptr;
  }
  ApplicationContext context{std::move(*manifest), host::AssetTable(host::embedded_assets())};
  if (!context.assets->contains("/index.html")) {
    job->context = common::fail("the embedded page has no index.html");
    return nullptr;
  }
  job->context = std::move(context);
  return nullptr;
}

ApplicationContext build_context_on_large_stack() {
  constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
    std::fflush(stderr);
    _exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "failed to create the application context: %s\n", job.context.error().c_str());
    std::fflush(stderr);
    _exit(101);
  }
  return std::move(*job.context);
}

// What the modules are given instead of reading it themselves: the build's values, which test
// builds let the environment replace (the end-to-end tests and the start-up benchmark point the
// program at loopback servers, shorten waits and ask for reports this way).
struct ModuleSettings {
  history::Settings history;
  updates::FeedSettings feed;
  model_manager::HubSettings hub;
  bool startup_report = false;
  std::string dialog_queue;
  bool mock_capture_devices = false;
};

#ifdef MURMELO_TEST_HOOKS
// The variable's text, or null when it is unset or empty.
const char* environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void replace_text(const char* name, std::string& setting) {
  if (const char* value = environment_value(name)) setting = value;
}

template <class Number>
void replace_number(const char* name, Number& setting) {
  if (const char* value = environment_value(name)) setting = static_cast<Number>(std::strtoll(value, nullptr, 10));
}
#endif

ModuleSettings read_module_settings() {
  ModuleSettings settings;
#ifdef MURMELO_TEST_HOOKS
  replace_number("MURMELO_HISTORY_BUSY_TIMEOUT_MS", settings.history.busy_timeout_ms);
  replace_number("MURMELO_HISTORY_SEARCH_DIRECT_LIMIT", settings.history.search_candidate_limit);
  replace_text("MURMELO_UPDATE_BASE_URL", settings.feed.base_url);
  replace_number("MURMELO_UPDATE_STALL_SECS", settings.feed.stall_secs);
  replace_text("MURMELO_MODEL_HUB_BASE_URL", settings.hub.base_url);
  replace_number("MURMELO_MODEL_STALL_SECS", settings.hub.stall_secs);
  settings.startup_report = std::getenv("MURMELO_STARTUP_REPORT") != nullptr;
  replace_text("MURMELO_TEST_DIALOG_QUEUE", settings.dialog_queue);
  settings.mock_capture_devices = std::getenv("MURMELO_TEST_MOCK_CAPTURE") != nullptr;
#endif
  return settings;
}

// Starts the recorder thread and makes it managed: shortcut presses reach it from then on.
common::Status create_dictation(host::DesktopApp& app) {
  auto desktop = app.state().get<lib::DictationDesktopHandle>()->desktop;
  dictation::DictationContext context{app, app.state().get<dictation::MicrophoneHandle>()->microphone, desktop,
                                      std::make_shared<dictation::Hud>(app, desktop)};
  MU_TRY(auto recorder, dictation::NativeDictationState::create(std::move(context)));
  app.state().manage(std::move(recorder));
  return {};
}

common::Status register_default_shortcut(host::DesktopApp& app) {
  auto service = app.state().get<dictation::ShortcutServiceHandle>()->service;
  auto shortcut = app.state().get<dictation::NativeDictationShortcut>();
  return dictation::set_dictation_shortcut(app, *service, *shortcut, dictation::kDefaultShortcut);
}

// On Wayland the portal's global shortcut, which knows the program by its desktop entry; on X11
// (and as the fallback) a key grab.
std::shared_ptr<dictation::ShortcutService> connect_shortcuts(host::DesktopApp& app) {
  auto x11 = dictation::connect_x11_shortcuts();
  if (!dictation::is_wayland_session({std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY")})) return x11;
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (auto installed = error ? common::fail(error.message()) : host::install_application_entry(executable);
      !installed) {
    common::log("dictation", "could not write the desktop entry: " + installed.error());
  }
  return dictation::connect_portal_shortcuts(app, {"", host::kApplicationId, std::move(x11)});
}

// The folders whose files are written under temporary names first: derived media and link imports.
std::span<const char* const> leftover_folders() {
  static constexpr auto kDerived = audio::derived_media_folders();
  static constexpr std::array<const char*, kDerived.size() + 1> kFolders = [] {
    std::array<const char*, kDerived.size() + 1> folders{};
    std::copy(kDerived.begin(), kDerived.end(), folders.begin());
    folders.back() = ingest::kDownloadsFolder;
    return folders;
  }();
  return kFolders;
}

lib::SetupSteps setup_steps(host::DesktopApp& app, const history::Settings& history_settings) {
  lib::SetupSteps steps;
  steps.create_dictation = [&app] { return create_dictation(app); };
  // Launch at login is an XDG autostart entry that the page switches on and off; nothing to add here.
  steps.add_launch_at_login = [] { return common::Status{}; };
  steps.open_history = [&app, history_settings]() -> common::Status {
    const std::function<common::Result<history::Connection>()> open_file =
        [&history_settings]() -> common::Result<history::Connection> {
      MU_TRY(auto data_root, lib::app_data_dir());
      return history::open(data_root / "history.db", history_settings);
    };
    MU_TRY(auto connection, lib::open_with_fallback<history::Connection>(open_file, history::open_in_memory));
    app.state().manage(std::make_shared<history::HistoryDb>(std::move(connection), history_settings));
    return {};
  };
  steps.build_and_install_menu = [&app] { return app.install_menu(); };
  steps.ensure_tray = [&app] { return app.ensure_tray(); };
  steps.register_default_shortcut = [&app] { return register_default_shortcut(app); };
  // Only this, the single running instance, gets here: a second one has handed over and exited.
  steps.sweep_leftover_temp_files = [] { return lib::sweep_leftover_temp_files(leftover_folders()); };
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while no other thread can read the environment it changes (and before the user's
  // setting could be told from ours).
  host::keep_large_blocks_mapped_in_this_process();
  host::keep_large_blocks_mapped_in_child_processes();
  std::signal(SIGPIPE, SIG_IGN);
  const lib::LaunchContext launch = lib::scan_launch_arguments(argc, argv);
  const ModuleSettings settings = read_module_settings();
  host::HostOptions options;
  options.automation = host::automation_requested(argc, argv);
  options.startup_report = settings.startup_report;
  options.dialog_queue = settings.dialog_queue;
  options.mock_capture_devices = settings.mock_capture_devices;

  ApplicationContext context = build_context_on_large_stack();

  // GTK sees no arguments of ours: its option parser would refuse the ones it does not know.
  g_set_prgname("murmelo");
  g_set_application_name("Murmelo");
  if (const auto backends = host::preferred_gdk_backends({std::getenv("DISPLAY"), std::getenv("GDK_BACKEND")})) {
    gdk_set_allowed_backends(backends->c_str());
  }
  gtk_init(nullptr, nullptr);

  auto app = std::make_shared<host::DesktopApp>(std::move(context.manifest), std::move(*context.assets),
                                                commands::command_table(), options);
  if (app->hand_over_to_running_instance()) app->request_exit(0);

  lib::ManagedState& state = app->state();
  state.manage(std::make_shared<model_manager::DownloadState>(settings.hub));
  state.manage(std::make_shared<transcription::TranscriptionState>());
  state.manage(std::make_shared<lib::LaunchContext>(launch));
  auto background = std::make_shared<lib::BackgroundMode>();
  state.manage(background);
  state.manage(std::make_shared<lib::ShellHandle>(lib::ShellHandle{app}));
  state.manage(std::make_shared<dictation::NativeDictationShortcut>());
  state.manage(std::make_shared<dictation::NativeDictationSettingsState>());
  state.manage(std::make_shared<dictation::NativeDictationLocaleState>());
  state.manage(std::make_shared<dictation::ShortcutServiceHandle>(connect_shortcuts(*app)));
  state.manage(std::make_shared<dictation::MicrophoneHandle>(dictation::pulse_microphone()));
  state.manage(std::make_shared<lib::DictationDesktopHandle>(app));
  state.manage(std::make_shared<updates::FeedSettings>(settings.feed));
  state.manage(std::make_shared<system_audio::SystemAudioState>());
  app->set_close_handler(
      [app_raw = app.get(), background] { lib::handle_main_close_request(*app_raw, *app_raw, *background); });

  app->run([&settings](host::DesktopApp& desktop) { return setup_steps(desktop, settings.history); });
}
