/*
 * Checks the start of the application: the scan of the launch arguments, the setup steps in their
 * order, the removal of leftover temporary files, and the opening of the history database with a
 * fallback in memory. Steps and openers are passed in as functions, so the tests supply ones that
 * record their name or fail on demand. Where the log matters, a LogCapture is created before the
 * code under test is called and read afterwards, which separates failures that are returned from
 * those that are only logged.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/derived_media.h"
#include "common/scoped_temp_file.h"
#include "lib/launch_context.h"
#include "lib/setup.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;

bool launched_from_autostart(std::vector<std::string> arguments) {
  // The pointers refer to the strings in `arguments`, which must stay unchanged until the scan has
  // returned. The list has no null at its end, so the scan has to rely on the count.
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  return lib::scan_launch_arguments(static_cast<int>(argv.size()), argv.data()).launched_from_autostart;
}

// The whole argument has to match, so a value, a suffix, capitals, a single dash or a leading
// space all miss. Position and repetition do not matter, and an argument that is not valid UTF-8
// does not stop the scan.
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
    // back() is valid because every case holds at least the program name.
    EXPECT_EQ(launched_from_autostart(c.arguments), c.expected) << c.arguments.back();
  }
}

TEST(LaunchContext, JsonHasExactlyTheSnakeCaseKey) {
  EXPECT_EQ(common::dump_compact(lib::LaunchContext{true}.to_json()), R"({"launched_from_autostart":true})");
  EXPECT_EQ(common::dump_compact(lib::LaunchContext{false}.to_json()), R"({"launched_from_autostart":false})");
}

// Supplies setup steps that note their own name. The functions point back to this object, so it
// must outlive the steps made from it.
struct RecordingSteps {
  std::vector<std::string> calls;
  std::string failing;  // the step that fails, by name

  std::function<common::Status()> step(const std::string& name) {
    return [this, name]() -> common::Status {
      // Noted before the failure is decided, so a failing step still appears in the list as the
      // last one that ran.
      calls.push_back(name);
      if (name == failing) return common::fail(name + " broke");
      return {};
    };
  }

  lib::SetupSteps steps() {
    // Filled by position, so the order has to follow the fields of lib::SetupSteps. The names are
    // labels of this test.
    return {step("dictation"), step("login"),    step("history"), step("menu"),
            step("tray"),      step("shortcut"), step("sweep")};
  }
};

TEST(SetupStep, RunsEveryStepInOrder) {
  RecordingSteps recorder;
  LogCapture log;
  EXPECT_TRUE(lib::setup_app(recorder.steps()));
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"dictation", "login", "history", "menu", "tray", "shortcut", "sweep"}));
  EXPECT_EQ(log.text(), "");
}

TEST(SetupStep, FatalStepEndsSetupWithItsErrorAndSkipsTheRest) {
  // Each list ends with the failing step itself. With "history" failing, neither the menu nor
  // anything after it is started.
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
    // A fatal error is only handed back to the caller. Logging it here as well would report it
    // twice.
    EXPECT_EQ(log.text(), "");
  }
}

TEST(SetupStep, TrayShortcutAndSweepFailuresAreOnlyLogged) {
  const struct {
    std::string failing;
    std::string line;
  } cases[] = {
      {"tray", "[tray] failed to create native tray: tray broke\n"},
      {"shortcut", "[dictation] failed to register default shortcut: shortcut broke\n"},
      {"sweep", "[startup] failed to remove leftover temporary files: sweep broke\n"},
  };
  for (const auto& c : cases) {
    RecordingSteps recorder;
    recorder.failing = c.failing;
    LogCapture log;
    EXPECT_TRUE(lib::setup_app(recorder.steps())) << c.failing;
    // Setup carries on after the failure: the last step is reached even when the tray fails two
    // steps earlier.
    EXPECT_EQ(recorder.calls.back(), "sweep") << c.failing;
    EXPECT_EQ(log.text(), c.line);
  }
}

// A temporary file left beside `final_path` as by a run that ended mid-write: a process that has
// ended (no process has this id), of this version or, with `earlier`, of an earlier one.
std::filesystem::path leave_temp_file_beside(const std::filesystem::path& final_path, bool earlier = false) {
  // Keeps the names apart when several files are left in one folder, as with the previews below.
  static int count = 0;
  const std::string unique = "4194305-" + std::to_string(count++) + "-";
  // For the third leftover below this gives ".mu-4194305-2-a1b2c3.tmp.mp4", and for the fourth, in
  // the earlier form, "0123456789abcdef.preview.4194305-3-1.tmp.wav". Both end in the extension of
  // the final file.
  std::filesystem::path name =
      earlier ? final_path.stem().string() + "." + unique + "1.tmp" : ".mu-" + unique + "a1b2c3.tmp";
  name += final_path.extension();
  const auto path = final_path.parent_path() / name;
  // Ties the invented name to the program's own rule. Without this check a file could survive the
  // sweep merely because its name was not recognised.
  EXPECT_TRUE(common::is_temp_sibling_name(path.filename().string()));
  testing_support::write_text(path, "half");
  return path;
}

TEST(SetupStep, SweepsLeftoverTemporaryFilesOfDerivedMediaAndKeepsEverythingElse) {
  testing_support::TempDir home;
  // Has to be in place before derived_media_folders() is called below, so that the sweep works
  // inside the temporary folder.
  testing_support::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());
  const std::filesystem::path root = home / "Murmelo";
  const std::filesystem::path decodes = root / "native-decodes", previews = root / "media-previews";
  const std::vector<std::filesystem::path> leftovers{
      leave_temp_file_beside(decodes / "0123456789abcdef.decode.16k.mono.wav"),
      leave_temp_file_beside(previews / "0123456789abcdef.preview.wav"),
      leave_temp_file_beside(previews / "0123456789abcdef.preview.remux.mp4"),
      leave_temp_file_beside(previews / "0123456789abcdef.preview.wav", true),
  };
  // Finished files stay, and so do partial downloads, whose names follow another pattern. The last
  // entry has a name that the sweep would accept, but it lies in a folder that is not swept.
  const std::vector<std::filesystem::path> kept{
      decodes / "0123456789abcdef.decode.16k.mono.wav",
      previews / "0123456789abcdef.preview.remux.mp4",
      previews / "fedcba9876543210.preview.wav.partial",
      root / "downloads" / "talk.mp4.partial",
      leave_temp_file_beside(root / "recordings" / "voice-note-1.webm"),  // not derived media
  };
  for (const auto& path : kept) testing_support::write_text(path, "whole");

  // Only the sweep is set. The other steps stay empty and are skipped.
  lib::SetupSteps steps;
  steps.sweep_leftover_temp_files = [] { return lib::sweep_leftover_temp_files(audio::derived_media_folders()); };
  LogCapture log;
  EXPECT_TRUE(lib::setup_app(steps));
  EXPECT_EQ(log.text(), "");
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST(SetupStep, StepsOfModulesNotBuiltAreSkipped) {
  LogCapture log;
  // A default SetupSteps holds empty functions, and calling one would throw
  // std::bad_function_call, so setup has to test each before it runs.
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
  // The caller sees a plain success, so this line is the only trace that the database on disk was
  // not used.
  EXPECT_EQ(log.text(), "[history] falling back to in-memory db: database disk image is malformed\n");
}

TEST(HistoryOpen, BothFailuresEndStartUpWithBothTexts) {
  LogCapture log;
  const Opener disk = [] { return common::Result<std::string>(common::fail("unable to open database file")); };
  const Opener memory = [] { return common::Result<std::string>(common::fail("out of memory")); };
  const auto opened = lib::open_with_fallback(disk, memory);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "history init failed: unable to open database file; fallback failed: out of memory");
  // The fallback is announced even though it fails too, while the returned error joins both causes
  // in the order they were tried.
  EXPECT_EQ(log.text(), "[history] falling back to in-memory db: unable to open database file\n");
}

TEST(HistoryOpen, ASuccessfulOpenNeverTriesTheFallback) {
  LogCapture log;
  bool fallback_tried = false;
  const Opener disk = [] { return common::Result<std::string>("disk"); };
  const Opener memory = [&] {
    // Shows that the second opener is not called at all, rather than called and its result
    // dropped.
    fallback_tried = true;
    return common::Result<std::string>("memory");
  };
  EXPECT_EQ(*lib::open_with_fallback(disk, memory), "disk");
  EXPECT_FALSE(fallback_tried);
  EXPECT_EQ(log.text(), "");
}

}  // namespace
