/*
 * Checks the commands for background mode, startup context and quitting, and what closing the main
 * window does, against a fake shell that remembers what it was told. The fixture puts the launch
 * context, the background flag and the shell into the app's state, where the commands look them
 * up, and the tests read the effects from their own shares of the flag and shell. The close
 * request test calls its handler directly, with a fresh app, shell and flag for each case.
 */
#include "lib/shell_commands.h"

#include <gtest/gtest.h>

#include "lib/launch_context.h"
#include "lib/shell.h"
#include "support/fake_app.h"

namespace {

// The tray starts visible and the dock hidden, the reverse of what switching background mode off
// leaves behind, so a call that does nothing cannot pass for one that worked.
class FakeShell : public lib::Shell {
 public:
  common::Status ensure_tray() override {
    // Counted before the failure check, so a count of 0 proves that the tray was not even asked
    // for.
    ++ensure_calls;
    if (!tray_error.empty()) return common::fail(tray_error);
    tray_exists = true;
    return {};
  }
  bool has_tray() const override { return tray_exists; }
  // A host alone is not enough: without an icon there is nothing for it to show.
  bool tray_has_host() const override { return tray_exists && host_present; }
  common::Status set_tray_visible(bool visible) override {
    tray_visible = visible;
    return {};
  }
  common::Status set_dock_visible(bool visible) override {
    dock_visible = visible;
    return {};
  }
  void show_main_window() override { main_visible = true; }
  void hide_main_window() override { main_visible = false; }

  std::string tray_error;
  int ensure_calls = 0;
  bool tray_exists = false;
  bool host_present = true;
  bool tray_visible = true;
  bool dock_visible = false;
  bool main_visible = true;
};

class ShellCommands : public ::testing::Test {
 protected:
  // Must run before a command is invoked, because a command whose state is not managed is refused
  // without running its body.
  void SetUp() override {
    app.state().manage(std::make_shared<lib::LaunchContext>(lib::LaunchContext{false}));
    app.state().manage(mode);
    app.state().manage(std::make_shared<lib::ShellHandle>(lib::ShellHandle{shell}));
  }

  testing_support::FakeApp app;
  std::shared_ptr<lib::BackgroundMode> mode = std::make_shared<lib::BackgroundMode>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
};

TEST_F(ShellCommands, StartupContextAnswersTheScannedFlag) {
  const auto answer = app.invoke("get_startup_context", std::string("{}"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(common::dump_compact(*answer), R"({"launched_from_autostart":false})");
}

TEST_F(ShellCommands, BackgroundModeOffHidesTheTrayAndShowsTheDock) {
  EXPECT_TRUE(mode->enabled.load());
  ASSERT_EQ(app.invoke("set_background_mode", std::string(R"({"enabled":false})")), common::Json(nullptr));
  EXPECT_FALSE(mode->enabled.load());
  // Switching off still creates the tray icon first and then hides it.
  EXPECT_TRUE(shell->tray_exists);
  EXPECT_FALSE(shell->tray_visible);
  EXPECT_TRUE(shell->dock_visible);

  ASSERT_EQ(app.invoke("set_background_mode", std::string(R"({"enabled":true})")), common::Json(nullptr));
  EXPECT_TRUE(mode->enabled.load());
  EXPECT_TRUE(shell->tray_visible);
}

TEST_F(ShellCommands, TrayFailureIsReturnedAndTheFlagStaysStored) {
  shell->tray_error = "no status-bar icon";
  const auto answer = app.invoke("set_background_mode", std::string(R"({"enabled":false})"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "no status-bar icon");
  // The flag is stored before the tray is touched, so it keeps the new value although the command
  // answers with an error.
  EXPECT_FALSE(mode->enabled.load());
  EXPECT_FALSE(shell->dock_visible);  // the steps after the failing one do not run
}

TEST_F(ShellCommands, BackgroundModeNeedsABooleanArgument) {
  for (const char* args : {"{}", R"({"enabled":null})", R"({"enabled":"yes"})"}) {
    const auto answer = app.invoke("set_background_mode", std::string(args));
    ASSERT_FALSE(answer) << args;
    EXPECT_TRUE(answer.error().starts_with("invalid args `enabled` for command `set_background_mode`: "))
        << answer.error();
    // The shell is shared by the rounds of this loop, so 0 here also covers the earlier ones.
    EXPECT_EQ(shell->ensure_calls, 0);
  }
}

TEST(MainCloseRequest, HidesOnlyToAnIconThatAHostShowsAndQuitsOtherwise) {
  struct Case {
    const char* name;
    bool background_mode;
    std::string tray_error;
    bool host_present;
    bool hides;
  };
  // The window may hide only if the user can get it back through an icon. Background mode without
  // a host, or with an icon that failed, therefore quits just as with the mode off.
  const Case cases[] = {
      {"background mode with a status-bar host", true, "", true, true},
      {"background mode without a status-bar host", true, "", false, false},
      {"background mode with an icon that cannot be made", true, "no icon", true, false},
      {"background mode off", false, "", true, false},
  };
  for (const Case& c : cases) {
    testing_support::FakeApp app;
    FakeShell shell;
    shell.tray_error = c.tray_error;
    shell.host_present = c.host_present;
    lib::BackgroundMode mode;
    mode.enabled = c.background_mode;
    lib::handle_main_close_request(app, shell, mode);
    EXPECT_EQ(shell.main_visible, !c.hides) << c.name;
    // -1 is what the fake app reports while no exit was requested, and 0 is a normal quit.
    EXPECT_EQ(app.exit_code(), c.hides ? -1 : 0) << c.name;
    if (c.hides) {
      EXPECT_TRUE(shell.tray_visible) << c.name;
    }
  }
}

TEST_F(ShellCommands, QuitAppExitsWithStatusZero) {
  EXPECT_EQ(app.invoke("quit_app"), common::Json(nullptr));
  EXPECT_EQ(app.exit_code(), 0);
}

}  // namespace
