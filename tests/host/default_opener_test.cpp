// Opening a chosen file with the desktop's default application, against a stand-in application
// that records what it was asked to open.
#include "host/default_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/path_flipper.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kWav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');

// A desktop whose only application, the default for WAV files, appends each path it is given to
// a file. One for the whole suite: GIO reads the desktop's applications once per process.
class DefaultOpener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new Desktop;
    const fs::path script = desktop_->dir / "record.sh";
    testing_support::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_path().string() + "'\n");
    ::chmod(script.c_str(), 0755);
    testing_support::write_text(
        desktop_->dir / "data" / "applications" / "recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() + " %f\nMimeType=audio/x-wav;\n");
    testing_support::write_text(desktop_->dir / "config" / "mimeapps.list",
                                "[Default Applications]\naudio/x-wav=recorder.desktop\n");
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  static fs::path opened_path() { return desktop_->dir / "opened"; }

  // What the stand-in was given, once it has written a line naming `path`.
  static std::string opened_once(const fs::path& path) {
    std::string text;
    for (int i = 0; i < 1000 && text.find(path.string() + "\n") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      text = testing_support::read_text(opened_path());
    }
    return text;
  }

  struct Desktop {
    TempDir dir;
    testing_support::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
    testing_support::ScopedEnv data_dirs{"XDG_DATA_DIRS", "/usr/share"};  // the MIME database
    testing_support::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
    testing_support::ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (dir / "none").string()};
    testing_support::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
  };
  static Desktop* desktop_;
  TempDir dir_;
};

DefaultOpener::Desktop* DefaultOpener::desktop_ = nullptr;

TEST_F(DefaultOpener, StartsTheDefaultApplicationOnAPlainFileAndRefusesTheRest) {
  testing_support::write_text(dir_ / "talk.wav", kWav);
  testing_support::write_text(dir_ / "run.wav", kWav);
  fs::permissions(dir_ / "run.wav", fs::perms::owner_exec, fs::perm_options::add);
  const struct {
    std::string path;
    std::string outcome;
  } cases[] = {
      {(dir_ / "talk.wav").string(), ""},
      {(dir_ / "run.wav").string(), "refusing to open an executable file"},
      {dir_.path().string(), "Not a file"},
      {"talk.wav", "path must be an absolute path"},
  };
  for (const auto& c : cases) {
    const auto outcome = host::open_with_default_application(c.path);
    EXPECT_EQ(outcome ? "" : outcome.error(), c.outcome) << c.path;
  }
  const std::string opened = opened_once(dir_ / "talk.wav");
  EXPECT_NE(opened.find((dir_ / "talk.wav").string() + "\n"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("run.wav"), std::string::npos) << opened;
}

// Another program turns the path into a FIFO and back while it is opened: every call answers at
// once (this runs on the event loop), and only the regular file reaches the application.
TEST_F(DefaultOpener, APathThatTurnsIntoAFifoNeverHoldsTheCaller) {
  const testing_support::PathFlipper flipper(dir_ / "race.wav", kWav);
  const auto open = [&]() -> std::string {
    const auto opened = host::open_with_default_application(flipper.path().string());
    return opened ? "launched" : opened.error();
  };
  EXPECT_GT(flipper.successes(300, open, "launched", {"Not a file"}), 0u);
}

}  // namespace
