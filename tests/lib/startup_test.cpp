#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/launch_context.h"
#include "lib/setup.h"
#include "support/log_capture.h"

namespace {

using testing_support::LogCapture;

bool launched_from_autostart(std::vector<std::string> arguments) {
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  return lib::scan_launch_arguments(static_cast<int>(argv.size()), argv.data()).launched_from_autostart;
}

TEST(ArgumentScan, FindsOnlyTheExactAutostartArgument) {
  const struct {
    std::vector<std::string> arguments;
    bool expected;
  } cases[] = {
      {{"murmelo"}, false},
      {{"murmelo", "--autostart"}, true},
      {{"murmelo", "file.wav", "--autostart", "--autostart", "-x"}, true},
      {{"murmelo", "--autostart=1"}, false},
      {{"murmelo", "--autostartX"}, false},
      {{"murmelo", "--AUTOSTART"}, false},
      {{"murmelo", "-autostart"}, false},
      {{"murmelo", " --autostart"}, false},
      {{"murmelo", "\xff\xfe", "--autostart"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launched_from_autostart(c.arguments), c.expected) << c.arguments.back();
  }
}

TEST(LaunchContext, JsonHasExactlyTheSnakeCaseKey) {
  EXPECT_EQ(common::dump_compact(lib::LaunchContext{true}.to_json()), R"({"launched_from_autostart":true})");
  EXPECT_EQ(common::dump_compact(lib::LaunchContext{false}.to_json()), R"({"launched_from_autostart":false})");
}

struct RecordingSteps {
  std::vector<std::string> calls;
  std::string failing;  // the step that fails, by name

  std::function<common::Status()> step(const std::string& name) {
    return [this, name]() -> common::Status {
      calls.push_back(name);
      if (name == failing) return common::fail(name + " broke");
      return {};
    };
  }

  lib::SetupSteps steps() {
    return {step("dictation"), step("login"), step("history"), step("menu"), step("tray"), step("shortcut")};
  }
};

TEST(SetupStep, RunsEveryStepInOrder) {
  RecordingSteps recorder;
  LogCapture log;
  EXPECT_TRUE(lib::setup_app(recorder.steps()));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"dictation", "login", "history", "menu", "tray", "shortcut"}));
  EXPECT_EQ(log.text(), "");
}

TEST(SetupStep, FatalStepEndsSetupWithItsErrorAndSkipsTheRest) {
  const struct {
    std::string failing;
    std::vector<std::string> ran;
  } cases[] = {
      {"login", {"dictation", "login"}},
      {"history", {"dictation", "login", "history"}},
      {"menu", {"dictation", "login", "history", "menu"}},
  };
  for (const auto& c : cases) {
    RecordingSteps recorder;
    recorder.failing = c.failing;
    LogCapture log;
    const auto outcome = lib::setup_app(recorder.steps());
    ASSERT_FALSE(outcome) << c.failing;
    EXPECT_EQ(outcome.error(), c.failing + " broke");
    EXPECT_EQ(recorder.calls, c.ran);
    EXPECT_EQ(log.text(), "");
  }
}

TEST(SetupStep, TrayAndShortcutFailuresAreOnlyLogged) {
  RecordingSteps recorder;
  LogCapture log;
  recorder.failing = "tray";
  EXPECT_TRUE(lib::setup_app(recorder.steps()));
  EXPECT_EQ(recorder.calls.back(), "shortcut");
  EXPECT_EQ(log.text(), "[tray] failed to create native tray: tray broke\n");

  RecordingSteps second;
  LogCapture second_log;
  second.failing = "shortcut";
  EXPECT_TRUE(lib::setup_app(second.steps()));
  EXPECT_EQ(second_log.text(), "[dictation] failed to register default shortcut: shortcut broke\n");
}

TEST(SetupStep, StepsOfModulesNotBuiltAreSkipped) {
  LogCapture log;
  EXPECT_TRUE(lib::setup_app(lib::SetupSteps{}));
}

TEST(SetupStep, FailureLineNamesTheSetupHook) {
  EXPECT_EQ(lib::setup_failure_text("history init failed: a; fallback failed: b"),
            "Failed to setup app: error encountered during setup hook: history init failed: a; fallback failed: b");
}

using Opener = std::function<common::Result<std::string>()>;

TEST(HistoryOpen, FallsBackToMemoryWithTheHistoryLine) {
  LogCapture log;
  const Opener disk = [] { return common::Result<std::string>(common::fail("database disk image is malformed")); };
  const Opener memory = [] { return common::Result<std::string>("memory"); };
  const auto opened = lib::open_with_fallback(disk, memory);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "memory");
  EXPECT_EQ(log.text(), "[history] falling back to in-memory db: database disk image is malformed\n");
}

TEST(HistoryOpen, BothFailuresEndStartUpWithBothTexts) {
  LogCapture log;
  const Opener disk = [] { return common::Result<std::string>(common::fail("unable to open database file")); };
  const Opener memory = [] { return common::Result<std::string>(common::fail("out of memory")); };
  const auto opened = lib::open_with_fallback(disk, memory);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "history init failed: unable to open database file; fallback failed: out of memory");
  EXPECT_EQ(log.text(), "[history] falling back to in-memory db: unable to open database file\n");
}

TEST(HistoryOpen, ASuccessfulOpenNeverTriesTheFallback) {
  LogCapture log;
  bool fallback_tried = false;
  const Opener disk = [] { return common::Result<std::string>("disk"); };
  const Opener memory = [&] {
    fallback_tried = true;
    return common::Result<std::string>("memory");
  };
  EXPECT_EQ(*lib::open_with_fallback(disk, memory), "disk");
  EXPECT_FALSE(fallback_tried);
  EXPECT_EQ(log.text(), "");
}

}  // namespace
