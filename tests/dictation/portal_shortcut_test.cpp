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
#include "dictation/portal_connection.h"
#include "dictation/portal_trigger.h"
#include "dictation/pulse_microphone.h"
#include "dictation/recorder.h"
#include "dictation/state.h"
#include "dictation/take_road.h"
#include "history/db.h"
#include "media_support/pulse_daemon.h"
#include "support/eventually.h"
#include "support/fake_dictation_desktop.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/watched_app.h"
#include "transcription/types.h"
#include <gio/gio.h>

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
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
  void signal(int number) { g_subprocess_send_signal(process_, number); }
  // Closes its standard input and waits for it to end.
  void end() {
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
    g_subprocess_wait(process_, nullptr, nullptr);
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
  return eventually([&] { return log.text().find(text) != std::string::npos; });
}

// The value of `key` in a printed call's options ("'session_handle_token': <'murmelo'>").
std::string printed_option(const std::string& call, const std::string& key) {
  const std::string start = "'" + key + "': <";
  const auto at = call.find(start);
  if (at == std::string::npos) return "";
  const auto from = at + start.size();
  return call.substr(from, call.find('>', from) - from);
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
  common::Json reach() { return *app.invoke("get_dictation_shortcut_reach"); }
  bool system_wide() { return reach().at("systemWide").get<bool>(); }
  std::vector<std::string> reach_events() const {
    std::vector<std::string> events;
    for (const auto& event : app.events_named("dictation:shortcut-reach"))
      events.push_back(common::dump_compact(event.payload));
    return events;
  }
  std::vector<std::string> presses() const {
    std::vector<std::string> states;
    for (const auto& event : app.events_named("dictation:shortcut")) states.push_back(event.payload["state"]);
    return states;
  }
  // Tells the stand-in a line and waits for its "ok".
  static void tell(Child& portal, const std::string& line) {
    portal.write_line(line);
    ASSERT_EQ(portal.line_starting("ok"), "ok") << line;
  }
  // The stand-in's next call, after the application id's registration.
  static std::string next_call(Child& portal) {
    std::string line = portal.line_starting("call ");
    if (line.starts_with("call Register ")) line = portal.line_starting("call ");
    return line;
  }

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
    ASSERT_TRUE(wait_for_log(case_log, "falls back"));
    const std::string text = case_log.text();
    EXPECT_TRUE(text.starts_with(c.why)) << text;
    EXPECT_TRUE(text.ends_with("; the shortcut falls back to the X11 key grab\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    ASSERT_TRUE(set_shortcut("Control+Alt+V"));
    ASSERT_TRUE(eventually([&] { return !fallback->registered().empty(); }));
    EXPECT_EQ(fallback->take_calls(), (std::vector<std::string>{"register Control+Alt+V"}));
    EXPECT_FALSE(system_wide());
    ASSERT_TRUE(set_shortcut("Control+Alt+D"));
    ASSERT_TRUE(eventually([&] { return fallback->registered().contains("Control+Alt+D"); }));
    EXPECT_EQ(fallback->take_calls(), (std::vector<std::string>{"unregister Control+Alt+V", "register Control+Alt+D"}));
    EXPECT_EQ(case_log.text(), text);
    service->service.reset();
    shortcut->accelerator.reset();
    fallback->take_calls();
  }
}

// What the desktop answers decides what carries the shortcut: a key it binds (from BindShortcuts,
// or from CreateSession's list on desktops that only read that, where BindShortcuts is not called),
// or the X11 grab when it binds none.
TEST_F(PortalShortcut, TheDesktopsAnswerDecidesBetweenItsKeyAndTheX11Grab) {
  const struct {
    std::vector<std::string> portal_options;
    std::string log;  // after "[dictation] "
    bool bound;
    bool bind_call = true;  // BindShortcuts is called
  } cases[] = {
      {{}, "the desktop binds the dictation shortcut to CTRL+ALT+v", true},
      {{"--binds-at-create"}, "the desktop binds the dictation shortcut to CTRL+ALT+v", true, false},
      {{"--binds-at-create", "--no-trigger"},
       "the desktop bound no key to the dictation shortcut; the shortcut falls back to the X11 key grab",
       false},
      {{"--no-trigger"},
       "the desktop bound no key to the dictation shortcut; the shortcut falls back to the X11 key grab",
       false},
      {{"--binds-nothing"},
       "the desktop bound no key to the dictation shortcut; the shortcut falls back to the X11 key grab",
       false},
      {{"--refuse-bind"},
       "the desktop refused the dictation shortcut: the user cancelled it; the shortcut falls back to the X11 key grab",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portal_options.empty() ? "following the interface" : c.portal_options[0]);
    WatchedApp case_app;
    LogCapture case_log;
    auto case_fallback = std::make_shared<FakeShortcuts>();
    auto case_service = std::make_shared<dictation::ShortcutServiceHandle>();
    case_app.state().manage(case_service);
    auto portal = start_portal(bus, c.portal_options);
    case_service->service = dictation::connect_portal_shortcuts(case_app, {bus.address(), "murmelo", case_fallback});
    dictation::NativeDictationShortcut record;
    ASSERT_TRUE(dictation::set_dictation_shortcut(case_app, *case_service->service, record, "Control+Alt+V"));
    const std::string create = next_call(*portal);
    EXPECT_TRUE(create.starts_with("call CreateSession ")) << create;
    EXPECT_NE(create.find("'shortcuts': <[('dictation', {'description': <'"), std::string::npos) << create;
    EXPECT_EQ(printed_option(create, "preferred_trigger"), "'CTRL+ALT+v'") << create;
    if (c.bind_call) {
      EXPECT_TRUE(next_call(*portal).starts_with("call BindShortcuts ('/org/freedesktop/portal/desktop/session/"));
    }
    ASSERT_TRUE(wait_for_log(case_log, c.log + "\n"));
    EXPECT_EQ(case_log.text(), "[dictation] " + c.log + "\n");
    const auto reach = case_app.invoke("get_dictation_shortcut_reach");
    EXPECT_EQ(common::dump_compact(*reach), c.bound ? R"({"systemWide":true,"desktopShortcut":null})"
                                                    : R"({"systemWide":false,"desktopShortcut":null})");
    if (c.bound) {
      // The X11 grab served until the desktop had bound the shortcut.
      EXPECT_TRUE(eventually([&] { return case_fallback->registered().empty(); }));
      EXPECT_EQ(case_fallback->take_calls(),
                (std::vector<std::string>{"register Control+Alt+V", "unregister Control+Alt+V"}));
      tell(*portal, "activate");
      ASSERT_TRUE(case_app.wait_for_events("dictation:shortcut", 1));
      for (const auto& line : portal->lines) {
        if (!c.bind_call) EXPECT_FALSE(line.starts_with("call BindShortcuts")) << line;
      }
    } else {
      EXPECT_EQ(case_fallback->registered(), (std::set<std::string>{"Control+Alt+V"}));
      ASSERT_EQ(case_app.events_named("dictation:shortcut-reach").size(), 1u);
      // A session that binds nothing is not kept.
      EXPECT_NE(portal->line_starting("call Close"), "");
      case_fallback->press("Control+Alt+V", dictation::ShortcutState::Pressed);
      EXPECT_EQ(case_app.events_named("dictation:shortcut").size(), 1u);
    }
    case_service->service.reset();
  }
}

// One entry in the desktop's shortcut settings: every session has the same token, the old one is
// closed before the next is made, and a desktop that keeps the key it has stored says so.
TEST_F(PortalShortcut, EveryBindingHasOneSessionTokenAndTheDesktopsKeptKeyIsReported) {
  auto portal = start_portal(bus, {"--binds-at-create", "--keeps-stored-keys"});
  connect();
  ASSERT_TRUE(set_shortcut("Control+Alt+V"));
  const std::string first = next_call(*portal);
  EXPECT_EQ(printed_option(first, "session_handle_token"), "'murmelo'") << first;
  ASSERT_TRUE(wait_for_log(log, "binds the dictation shortcut to CTRL+ALT+v\n"));
  EXPECT_EQ(common::dump_compact(reach()), R"({"systemWide":true,"desktopShortcut":null})");

  ASSERT_TRUE(set_shortcut("Control+Alt+D"));
  EXPECT_TRUE(portal->line_starting("call ").starts_with("call Close ('/org/freedesktop/portal/desktop/session/"));
  const std::string second = portal->line_starting("call ");
  EXPECT_TRUE(second.starts_with("call CreateSession ")) << second;
  EXPECT_EQ(printed_option(second, "session_handle_token"), "'murmelo'") << second;
  EXPECT_EQ(printed_option(second, "preferred_trigger"), "'CTRL+ALT+d'") << second;
  // The desktop keeps the key it stored: that one is what works, and the page hears it.
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut-reach", 1));
  EXPECT_EQ(reach_events(), (std::vector<std::string>{R"({"systemWide":true,"desktopShortcut":"CTRL+ALT+v"})"}));
  tell(*portal, "activate");
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut", 1));

  // The user picks keys in the desktop's settings: first others, then the ones asked for.
  tell(*portal, "change Ctrl+Alt+X");
  ASSERT_TRUE(wait_for_log(log, "[dictation] the desktop now triggers dictation with Ctrl+Alt+X\n"));
  tell(*portal, "change Ctrl+Alt+D");
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut-reach", 3));
  EXPECT_EQ(reach_events(), (std::vector<std::string>{R"({"systemWide":true,"desktopShortcut":"CTRL+ALT+v"})",
                                                      R"({"systemWide":true,"desktopShortcut":"Ctrl+Alt+X"})",
                                                      R"({"systemWide":true,"desktopShortcut":null})"}));

  // A new start binds under the same token again, and the desktop answers with the key it keeps.
  service->service.reset();
  EXPECT_NE(portal->line_starting("call Close"), "");
  shortcut->accelerator.reset();
  connect();
  ASSERT_TRUE(set_shortcut("Control+Alt+N"));
  const std::string third = next_call(*portal);
  EXPECT_EQ(printed_option(third, "session_handle_token"), "'murmelo'") << third;
  EXPECT_EQ(printed_option(third, "preferred_trigger"), "'CTRL+ALT+n'") << third;
  ASSERT_TRUE(eventually([&] { return reach().at("desktopShortcut") == "CTRL+ALT+v"; }));
  const std::string bound = "[dictation] the desktop binds the dictation shortcut to CTRL+ALT+v\n";
  const std::string text = log.text();
  std::size_t times = 0;
  for (auto at = text.find(bound); at != std::string::npos; at = text.find(bound, at + 1)) ++times;
  EXPECT_EQ(times, 3u) << text;
  // This desktop would open its shortcut settings at each BindShortcuts.
  for (const auto& line : portal->lines) EXPECT_FALSE(line.starts_with("call BindShortcuts")) << line;
}

// Only the portal may press the key: the same signals from any other program on the bus, sent to
// everyone or to the program alone, change nothing.
TEST_F(PortalShortcut, SignalsFromAnotherProgramThanThePortalAreIgnored) {
  auto portal = start_portal(bus);
  connect();
  ASSERT_TRUE(set_shortcut("Control+Alt+V"));
  const std::string bind = portal->line_starting("call BindShortcuts");
  const std::string session = bind.substr(bind.find("'/") + 1, bind.find("',") - bind.find("'/") - 1);
  ASSERT_TRUE(session.starts_with("/org/freedesktop/portal/desktop/session/")) << bind;
  ASSERT_TRUE(wait_for_log(log, "binds the dictation shortcut to CTRL+ALT+v"));
  const std::string bound_log = log.text();

  GError* error = nullptr;
  GDBusConnection* stranger = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(stranger, nullptr) << error->message;
  GVariant* names = g_dbus_connection_call_sync(stranger, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(names, nullptr);
  std::vector<std::string> destinations{""};  // everyone, then each program alone
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] == ':' && std::string_view(name) != g_dbus_connection_get_unique_name(stranger))
      destinations.push_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  tell(*portal, "activate");
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut", 1));
  const auto empty = [] { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); };
  for (const auto& destination : destinations) {
    const char* to = destination.empty() ? nullptr : destination.c_str();
    for (const char* signal : {"Deactivated", "Activated"}) {
      g_dbus_connection_emit_signal(stranger, to, dictation::portal::kPortalPath, dictation::portal::kGlobalShortcuts,
                                    signal, g_variant_new("(ost@a{sv})", session.c_str(), "dictation", 1, empty()),
                                    nullptr);
    }
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&changed, "(s@a{sv})", "dictation", empty());
    g_dbus_connection_emit_signal(stranger, to, dictation::portal::kPortalPath, dictation::portal::kGlobalShortcuts,
                                  "ShortcutsChanged", g_variant_new("(oa(sa{sv}))", session.c_str(), &changed),
                                  nullptr);
    g_dbus_connection_emit_signal(stranger, to, session.c_str(), dictation::portal::kSession, "Closed",
                                  g_variant_new("(@a{sv})", empty()), nullptr);
  }
  g_dbus_connection_flush_sync(stranger, nullptr, nullptr);
  // The portal's own signal comes after the stranger's: once it has been heard, so have those.
  tell(*portal, "change CTRL+F10");
  ASSERT_TRUE(wait_for_log(log, "now triggers dictation with CTRL+F10\n"));
  EXPECT_EQ(presses(), (std::vector<std::string>{"Pressed"}));
  EXPECT_EQ(log.text(), bound_log + "[dictation] the desktop now triggers dictation with CTRL+F10\n");
  EXPECT_TRUE(system_wide());
  EXPECT_TRUE(fallback->registered().empty());
  g_dbus_connection_close_sync(stranger, nullptr, nullptr);
  g_object_unref(stranger);
}

// A portal that goes away, or ends the session, leaves the X11 grab carrying the shortcut and the
// page told so; a take held at that moment ends; a portal that comes back binds the shortcut again.
TEST_F(PortalShortcut, APortalThatGoesAwayOrClosesTheSessionHandsTheShortcutToTheX11Grab) {
  auto portal = start_portal(bus);
  connect();
  ASSERT_TRUE(set_shortcut("Control+Alt+V"));
  ASSERT_TRUE(wait_for_log(log, "binds the dictation shortcut to CTRL+ALT+v"));
  ASSERT_TRUE(eventually([&] { return fallback->registered().empty(); }));
  tell(*portal, "activate");
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut", 1));

  portal->end();
  ASSERT_TRUE(
      wait_for_log(log, "[dictation] the desktop portal went away; the shortcut falls back to the X11 key grab\n"));
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut", 2));
  EXPECT_EQ(presses(), (std::vector<std::string>{"Pressed", "Released"}));
  EXPECT_TRUE(eventually([&] { return fallback->registered() == std::set<std::string>{"Control+Alt+V"}; }));
  EXPECT_FALSE(system_wide());

  // The portal starts again: the registration first, then the same shortcut under the same token.
  portal = start_portal(bus);
  EXPECT_EQ(portal->line_starting("call "), "call Register ('murmelo', {})");
  EXPECT_EQ(printed_option(portal->line_starting("call CreateSession"), "session_handle_token"), "'murmelo'");
  ASSERT_TRUE(eventually([&] { return system_wide(); }));
  EXPECT_TRUE(eventually([&] { return fallback->registered().empty(); }));
  // The press that ended with the old portal does not swallow the next one.
  tell(*portal, "activate");
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut", 3));
  tell(*portal, "deactivate");
  ASSERT_TRUE(app.wait_for_events("dictation:shortcut", 4));
  EXPECT_EQ(presses(), (std::vector<std::string>{"Pressed", "Released", "Pressed", "Released"}));

  tell(*portal, "close-session");
  ASSERT_TRUE(wait_for_log(
      log,
      "[dictation] the desktop closed the dictation shortcut's session; the shortcut falls back to the X11 key "
      "grab\n"));
  EXPECT_TRUE(eventually([&] { return fallback->registered() == std::set<std::string>{"Control+Alt+V"}; }));
  EXPECT_FALSE(system_wide());
  EXPECT_EQ(reach_events(), (std::vector<std::string>{R"({"systemWide":false,"desktopShortcut":null})",
                                                      R"({"systemWide":true,"desktopShortcut":null})",
                                                      R"({"systemWide":false,"desktopShortcut":null})"}));
}

// Start-up never waits for the portal: with a portal that does not answer at all, connecting and
// registering return, and the X11 grab carries the shortcut until the portal has bound it.
TEST_F(PortalShortcut, TheX11GrabServesUntilAPortalThatIsSlowToAnswerHasBoundTheShortcut) {
  auto portal = start_portal(bus);
  portal->signal(SIGSTOP);
  connect();
  ASSERT_TRUE(set_shortcut("Control+Alt+V"));
  ASSERT_TRUE(eventually([&] { return fallback->registered() == std::set<std::string>{"Control+Alt+V"}; }));
  // The portal has not answered anything yet, and nothing has given up on it.
  EXPECT_EQ(log.text(), "");
  portal->signal(SIGCONT);
  ASSERT_TRUE(wait_for_log(log, "[dictation] the desktop binds the dictation shortcut to CTRL+ALT+v\n"));
  EXPECT_TRUE(eventually([&] { return fallback->registered().empty(); }));
  EXPECT_TRUE(system_wide());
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
  tell(*portal, "change CTRL+F10");
  ASSERT_TRUE(wait_for_log(log, "[dictation] the desktop now triggers dictation with CTRL+F10\n"));
  for (const auto& line : portal->lines) EXPECT_FALSE(line.starts_with("call Register")) << line;
  EXPECT_TRUE(eventually([&] { return fallback->registered().empty(); }));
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

  tell(*portal, "activate");
  ASSERT_TRUE(app.wait_for_events("dictation:state", 1));
  // A second Activated while held is no second press.
  tell(*portal, "activate");
  // Two seconds of a loud tone into the microphone's pipe.
  std::vector<std::int16_t> tone(32000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(9000 * std::sin(0.2 * static_cast<double>(i)));
  const int pipe = open((data.path() / "mic").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(write(pipe, tone.data(), tone.size() * sizeof(std::int16_t)),
            static_cast<ssize_t>(tone.size() * sizeof(std::int16_t)));
  std::this_thread::sleep_for(2500ms);  // the pipe source plays it in real time
  tell(*portal, "deactivate");
  close(pipe);

  ASSERT_TRUE(app.wait_until([&] { return state_kinds().size() >= 3; }, 5min));
  ASSERT_TRUE(app.wait_until([&] { return !recorder->busy(); }));
  app.runtime().wait_until_idle();
  const auto kinds = state_kinds();
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 2),
            (std::vector<std::string>{"recording", "transcribing"}));
  // A model with random weights says anything or nothing.
  EXPECT_EQ(kinds[2], desktop->clipboard().empty() ? "hidden" : "done");
  EXPECT_EQ(presses(), (std::vector<std::string>{"Pressed", "Released"}));
  // The X11 grab let go once the desktop had bound the shortcut.
  EXPECT_EQ(fallback->take_calls(), (std::vector<std::string>{"register Control+Alt+V", "unregister Control+Alt+V"}));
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

TEST(PortalTrigger, TheDesktopsDescriptionIsComparedByTheKeysItNames) {
  const struct {
    const char* description;
    const char* accelerator;
    bool same;
  } cases[] = {
      {"Ctrl+Alt+V", "Control+Alt+V", true},     {"CTRL+ALT+v", "Control+Alt+V", true},
      {"Alt+Ctrl+v", "Control+Alt+V", true},     {"SHIFT+LOGO+F9", "Super+Shift+F9", true},
      {"Meta+Shift+F9", "Super+Shift+F9", true}, {"Ctrl+Alt+V", "Control+Alt+D", false},
      {"Ctrl+V", "Control+Alt+V", false},        {"Ctrl+Shift+V", "Control+Alt+V", false},
      {"Press Ctrl and V", "Control+V", false},  {"", "Control+Alt+V", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictation::describes_accelerator(c.description, c.accelerator), c.same)
        << c.description << " / " << c.accelerator;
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
