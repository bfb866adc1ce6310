// The dictation shortcut through a stand-in desktop portal on a private session bus: what it is
// asked, press and release reaching the recorder, and the fallbacks to the X11 grab.
#include "dictation/portal_shortcut.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "common/process.h"
#include "dictation/fake_shortcuts.h"
#include "dictation/portal_trigger.h"
#include "dictation/pulse_microphone.h"
#include "dictation/recorder.h"
#include "dictation/state.h"
#include "dictation/take_road.h"
#include "history/db.h"
#include "media_support/pulse_daemon.h"
#include "support/fake_dictation_desktop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/types.h"
#include <gio/gio.h>

namespace {

using namespace std::chrono_literals;
using testing_support::FakeShortcuts;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::WatchedApp;

// A child process with its standard input and output piped.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& bus_address = "") {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE));
    if (!bus_address.empty())
      g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), TRUE);
    std::vector<const char*> arguments;
    for (const auto& argument : argv) arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);
    process_ = g_subprocess_launcher_spawnv(launcher, arguments.data(), nullptr);
    g_object_unref(launcher);
    if (process_ != nullptr) output_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  ~Child() {
    if (process_ == nullptr) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(output_);
    g_object_unref(process_);
  }
  bool started() const { return process_ != nullptr; }

  // The next line of its output; empty once it has ended.
  std::string read_line() {
    gchar* line = g_data_input_stream_read_line_utf8(output_, nullptr, nullptr, nullptr);
    std::string text = line != nullptr ? line : "";
    g_free(line);
    return text;
  }
  // Reads lines until one starts with `prefix` and returns it, keeping every line read.
  std::string line_starting(const std::string& prefix) {
    for (std::string line = read_line(); !line.empty(); line = read_line()) {
      lines.push_back(line);
      if (line.starts_with(prefix)) return line;
    }
    return "";
  }
  void write_line(const std::string& line) {
    const std::string text = line + "\n";
    g_output_stream_write_all(g_subprocess_get_stdin_pipe(process_), text.data(), text.size(), nullptr, nullptr,
                              nullptr);
  }

  std::vector<std::string> lines;

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* output_ = nullptr;
};

// A message bus of the test's own that starts no services of the machine.
class PrivateBus {
 public:
  PrivateBus() {
    std::ofstream(folder_.path() / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:dir=" << folder_.path().string()
        << "</listen><auth>EXTERNAL</auth><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
           "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
    daemon_ = std::make_unique<Child>(std::vector<std::string>{
        "dbus-daemon", "--nofork", "--print-address", "--config-file=" + (folder_.path() / "bus.conf").string()});
    if (daemon_->started()) address_ = daemon_->read_line();
  }
  const std::string& address() const { return address_; }

 private:
  TempDir folder_;
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

// The stand-in portal on `bus`, ready once its name is owned.
std::unique_ptr<Child> start_portal(const PrivateBus& bus, std::vector<std::string> options = {}) {
  options.insert(options.begin(), std::string(MURMELO_TEST_TOOLS_DIR) + "/portal-stand-in");
  auto portal = std::make_unique<Child>(options, bus.address());
  EXPECT_EQ(portal->line_starting("ready"), "ready");
  return portal;
}

bool wait_for_log(const LogCapture& log, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (log.text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class PortalShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    app.state().manage(service);
  }

  void connect() { service->service = dictation::connect_portal_shortcuts(app, {bus.address(), "murmelo", fallback}); }
  common::Status set_shortcut(const std::string& accelerator) {
    return dictation::set_dictation_shortcut(app, *service->service, *shortcut, accelerator);
  }
  bool system_wide() { return app.invoke("get_dictation_shortcut_reach")->at("systemWide").get<bool>(); }

  PrivateBus bus;
  LogCapture log;
  WatchedApp app;
  std::shared_ptr<FakeShortcuts> fallback = std::make_shared<FakeShortcuts>();
  std::shared_ptr<dictation::ShortcutServiceHandle> service = std::make_shared<dictation::ShortcutServiceHandle>();
  std::shared_ptr<dictation::NativeDictationShortcut> shortcut = std::make_shared<dictation::NativeDictationShortcut>();
};

TEST_F(PortalShortcut, WithoutAPortalOrItsGlobalShortcutsTheX11GrabTakesOverAndSaysWhy) {
  const struct {
    std::optional<std::vector<std::string>> portal_options;  // none: no portal at all
    std::string why;
  } cases[] = {
      {std::nullopt, "[dictation] no desktop portal answers ("},
      {std::vector<std::string>{"--no-global-shortcuts"}, "[dictation] the desktop portal has no global shortcuts ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    LogCapture case_log;
    std::unique_ptr<Child> portal;
    if (c.portal_options) portal = start_portal(bus, *c.portal_options);
    connect();
    const std::string text = case_log.text();
    EXPECT_TRUE(text.starts_with(c.why)) << text;
    EXPECT_TRUE(text.ends_with("; the shortcut falls back to the X11 key grab\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    ASSERT_TRUE(set_shortcut("Control+Alt+V"));
    EXPECT_EQ(fallback->take_calls(), (std::vector<std::string>{"register Control+Alt+V"}));
    EXPECT_FALSE(system_wide());
    ASSERT_TRUE(set_shortcut("Control+Alt+D"));
    EXPECT_EQ(fallback->take_calls(), (std::vector<std::string>{"unregister Control+Alt+V", "register Control+Alt+D"}));
    service->service.reset();
    shortcut->accelerator.reset();
  }
}

TEST_F(PortalShortcut, ARefusedBindFallsBackToTheX11GrabWithItsLogLine) {
  auto portal = start_portal(bus, {"--refuse-bind"});
  connect();
  EXPECT_TRUE(system_wide());
  ASSERT_TRUE(set_shortcut("Control+Alt+V"));
  ASSERT_TRUE(wait_for_log(log, "falls back"));
  ASSERT_TRUE(app.wait_until([&] { return !fallback->registered().empty(); }));
  EXPECT_EQ(fallback->registered(), (std::set<std::string>{"Control+Alt+V"}));
  EXPECT_EQ(log.text(),
            "[dictation] the desktop refused the dictation shortcut: the user cancelled it; the shortcut falls back "
            "to the X11 key grab\n");
  EXPECT_FALSE(system_wide());
  const auto reach = app.events_named("dictation:shortcut-reach");
  ASSERT_EQ(reach.size(), 1u);
  EXPECT_EQ(common::dump_compact(reach[0].payload), R"({"systemWide":false})");
  // The grab now carries the shortcut: a press through it reaches the handler.
  fallback->press("Control+Alt+V", dictation::ShortcutState::Pressed);
  EXPECT_EQ(app.events_named("dictation:shortcut").size(), 1u);
}

TEST_F(PortalShortcut, ARebindClosesTheOldSessionAndSendsTheNewTriggerAndChangesAreLogged) {
  // A portal without the host registry: the binding goes on without it.
  auto portal = start_portal(bus, {"--no-registry"});
  connect();
  ASSERT_TRUE(set_shortcut("Control+Alt+V"));
  const std::string first = portal->line_starting("call BindShortcuts");
  EXPECT_NE(first.find("'preferred_trigger': <'CTRL+ALT+v'>"), std::string::npos) << first;
  ASSERT_TRUE(wait_for_log(log, "binds the dictation shortcut to CTRL+ALT+v"));

  ASSERT_TRUE(set_shortcut("Super+Shift+F9"));
  EXPECT_NE(portal->line_starting("call Close").find("/session/"), std::string::npos);
  EXPECT_NE(portal->line_starting("call CreateSession"), "");
  const std::string second = portal->line_starting("call BindShortcuts");
  EXPECT_NE(second.find("'preferred_trigger': <'SHIFT+LOGO+F9'>"), std::string::npos) << second;
  ASSERT_TRUE(wait_for_log(log, "binds the dictation shortcut to SHIFT+LOGO+F9"));

  // The user picks another trigger in the desktop's settings.
  portal->write_line("change CTRL+F10");
  EXPECT_EQ(portal->line_starting("ok"), "ok");
  ASSERT_TRUE(wait_for_log(log, "[dictation] the desktop now triggers dictation with CTRL+F10\n"));
  for (const auto& line : portal->lines) EXPECT_FALSE(line.starts_with("call Register")) << line;
  EXPECT_TRUE(fallback->take_calls().empty());
  EXPECT_TRUE(system_wide());
}

// The whole road: the bind, then Activated and Deactivated from the desktop become a take recorded
// from the sound server's microphone, transcribed and put on the clipboard.
class PortalDictation : public PortalShortcut {
 protected:
  void SetUp() override {
    PortalShortcut::SetUp();
    ASSERT_TRUE(sound.ready());
    ASSERT_TRUE(sound.pactl({"load-module", "module-pipe-source", "source_name=portal_mic",
                             "file=" + (data.path() / "mic").string(), "format=s16le", "rate=16000", "channels=1"}));
    ASSERT_TRUE(sound.pactl({"set-default-source", "portal_mic"}));
    ASSERT_NO_FATAL_FAILURE(testing_support::manage_take_transcription(app));
    auto locale = std::make_shared<dictation::NativeDictationLocaleState>();
    locale->language = "de";
    app.state().manage(locale);
    std::filesystem::create_directories(data.path() / "Murmelo" / "models");
    std::filesystem::copy_file(MURMELO_TEST_WHISPER_MODEL, data.path() / "Murmelo" / "models" / "ggml-tiny.bin");
    common::set_program_dir_override(std::filesystem::path(MURMELO_TEST_BIN_DIR));
    auto created = dictation::NativeDictationState::create(
        {app, dictation::pulse_microphone(), desktop, std::make_shared<dictation::Hud>(app, desktop)});
    ASSERT_TRUE(created) << created.error();
    recorder = std::move(*created);
    app.state().manage(recorder);
  }
  void TearDown() override {
    service->service.reset();
    recorder.reset();
    common::set_program_dir_override(std::nullopt);
  }

  std::vector<std::string> state_kinds() const {
    std::vector<std::string> kinds;
    for (const auto& event : app.events_named("dictation:state")) kinds.push_back(event.payload["kind"]);
    return kinds;
  }

  TempDir data;
  testing_support::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
  media_testing::PulseDaemon sound;
  std::shared_ptr<testing_support::FakeDictationDesktop> desktop =
      std::make_shared<testing_support::FakeDictationDesktop>();
  std::shared_ptr<dictation::NativeDictationState> recorder;
};

TEST_F(PortalDictation, ActivatedAndDeactivatedRecordATakeThatReachesTheClipboard) {
  auto portal = start_portal(bus);
  connect();
  ASSERT_TRUE(set_shortcut(" Control+Alt+V "));
  // The application id first, then the session, then the one shortcut with its trigger and the
  // description in the interface language.
  EXPECT_EQ(portal->line_starting("call "), "call Register ('murmelo', {})");
  const std::string session = portal->line_starting("call ");
  EXPECT_TRUE(session.starts_with("call CreateSession ({'handle_token': <'murmelo")) << session;
  EXPECT_NE(session.find("'session_handle_token': <'murmelo"), std::string::npos) << session;
  const std::string bind = portal->line_starting("call ");
  EXPECT_TRUE(bind.starts_with("call BindShortcuts ('/org/freedesktop/portal/desktop/session/")) << bind;
  EXPECT_NE(bind.find("[('dictation', {'description': <'Diktat: halten zum Aufnehmen, loslassen zum "
                      "Transkribieren'>, 'preferred_trigger': <'CTRL+ALT+v'>})], '', {'handle_token': <'murmelo"),
            std::string::npos)
      << bind;
  ASSERT_TRUE(wait_for_log(log, "[dictation] the desktop binds the dictation shortcut to CTRL+ALT+v\n"));

  portal->write_line("activate");
  ASSERT_EQ(portal->line_starting("ok"), "ok");
  ASSERT_TRUE(app.wait_for_events("dictation:state", 1));
  // A second Activated while held is no second press.
  portal->write_line("activate");
  ASSERT_EQ(portal->line_starting("ok"), "ok");
  // Two seconds of a loud tone into the microphone's pipe.
  std::vector<std::int16_t> tone(32000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(9000 * std::sin(0.2 * static_cast<double>(i)));
  const int pipe = open((data.path() / "mic").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(write(pipe, tone.data(), tone.size() * sizeof(std::int16_t)),
            static_cast<ssize_t>(tone.size() * sizeof(std::int16_t)));
  std::this_thread::sleep_for(2500ms);  // the pipe source plays it in real time
  portal->write_line("deactivate");
  ASSERT_EQ(portal->line_starting("ok"), "ok");
  close(pipe);

  ASSERT_TRUE(app.wait_until([&] { return state_kinds().size() >= 3; }, 5min));
  ASSERT_TRUE(app.wait_until([&] { return !recorder->busy(); }));
  app.runtime().wait_until_idle();
  const auto kinds = state_kinds();
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 2),
            (std::vector<std::string>{"recording", "transcribing"}));
  // A model with random weights says anything or nothing.
  EXPECT_EQ(kinds[2], desktop->clipboard().empty() ? "hidden" : "done");
  std::vector<std::string> presses;
  for (const auto& event : app.events_named("dictation:shortcut")) presses.push_back(event.payload["state"]);
  EXPECT_EQ(presses, (std::vector<std::string>{"Pressed", "Released"}));
  EXPECT_TRUE(fallback->take_calls().empty());
}

TEST(PortalTrigger, AcceleratorsBecomeTheShortcutsFormat) {
  const struct {
    const char* accelerator;
    const char* trigger;
  } cases[] = {
      {"Control+Alt+V", "CTRL+ALT+v"}, {"CommandOrControl+Shift+D", "SHIFT+CTRL+d"},
      {"Super+F12", "LOGO+F12"},       {"Alt+Control+5", "CTRL+ALT+5"},
      {"Control+space", "CTRL+space"},
  };
  for (const auto& c : cases) {
    auto trigger = dictation::portal_trigger(c.accelerator);
    ASSERT_TRUE(trigger) << c.accelerator << ": " << trigger.error();
    EXPECT_EQ(*trigger, c.trigger) << c.accelerator;
  }
  for (const char* refused : {"", "Control+", "Control+V+B", "Control+NoSuchKey"}) {
    EXPECT_FALSE(dictation::portal_trigger(refused)) << refused;
  }
}

TEST(WaylandSession, TheSessionTypeOrAWaylandDisplaySaySo) {
  const struct {
    const char* session_type;
    const char* wayland_display;
    bool wayland;
  } cases[] = {
      {"wayland", nullptr, true}, {nullptr, "wayland-0", true}, {"x11", "wayland-1", true},
      {"x11", nullptr, false},    {"tty", "", false},           {nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictation::is_wayland_session({c.session_type, c.wayland_display}), c.wayland)
        << (c.session_type ? c.session_type : "-") << " " << (c.wayland_display ? c.wayland_display : "-");
  }
}

}  // namespace
