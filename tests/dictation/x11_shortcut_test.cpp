// The shortcut grab against a real X server (Xvfb) with real key events through XTEST.
#include "dictation/x11_shortcut.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// After GoogleTest: Xlib's macros (None, Status) clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace {

using dictation::ShortcutState;

// A private X server for the test program, on the display number it picks itself.
class Xvfb {
 public:
  // Starts the server in a child process and blocks until it has written its display number to the
  // pipe. When a step fails, `name_` stays empty, which SetUp checks.
  Xvfb() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_fds[0]);
      // The write end stays open across exec, and its number is passed as text for the server to
      // write to.
      const std::string fd = std::to_string(pipe_fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      // Reached only when exec fails; the child must not go on as a second copy of the test
      // program.
      _exit(127);
    }
    // With the parent's write end closed, read() returns 0 once the child is gone, so a server
    // that fails to start ends the loop below instead of blocking it.
    close(pipe_fds[1]);
    char buffer[32] = {};
    std::size_t length = 0;
    // The number may come in pieces: "9" and then "9\n" add up to "99\n", and the newline ends the
    // loop.
    while (length + 1 < sizeof buffer) {
      const ssize_t got = read(pipe_fds[0], buffer + length, sizeof buffer - 1 - length);
      if (got <= 0 || buffer[length + static_cast<std::size_t>(got) - 1] == '\n') {
        length += got > 0 ? static_cast<std::size_t>(got) : 0;
        break;
      }
      length += static_cast<std::size_t>(got);
    }
    close(pipe_fds[0]);
    // Drops the newline, so "99\n" becomes ":99".
    if (length > 0) name_ = ":" + std::string(buffer, length - (buffer[length - 1] == '\n' ? 1 : 0));
  }
  ~Xvfb() {
    // kill() with -1 would signal every process it may reach, so a failed pipe or fork must stop
    // here.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Collects the handler's calls and lets the test wait for them.
struct Presses {
  // Guards `states`, which the service's thread appends to while the test reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ShortcutState> states;

  // The handler keeps a bare pointer to this object, so the service that holds it must go first;
  // TearDown sees to that by resetting the service before the members are destroyed.
  dictation::ShortcutHandler handler() {
    return [this](ShortcutState state) {
      std::lock_guard lock(mutex);
      states.push_back(state);
      changed.notify_all();
    };
  }
  // Returns false after 20 seconds; calls that came in before the wait count too.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return states.size() >= count; });
  }
  std::vector<ShortcutState> seen() {
    std::lock_guard lock(mutex);
    return states;
  }
};

// Two clients of one private server: `keyboard` sends the fake key events, while `service` grabs
// chords and reports them to `presses`.
class X11Shortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    keyboard = XOpenDisplay(server.name().c_str());
    ASSERT_NE(keyboard, nullptr);
    service = dictation::connect_x11_shortcuts(server.name().c_str());
  }
  // Runs even when SetUp failed half-way, hence the null check. Both clients are let go before the
  // server is stopped.
  void TearDown() override {
    service.reset();
    if (keyboard != nullptr) XCloseDisplay(keyboard);
  }

  void key(KeySym symbol, bool down) {
    // XTEST wants a keycode, so the symbol is mapped through the server's layout; without the
    // flush the event could sit in Xlib's buffer.
    XTestFakeKeyEvent(keyboard, XKeysymToKeycode(keyboard, symbol), down ? True : False, CurrentTime);
    XFlush(keyboard);
  }
  void chord_down() {
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    key(XK_v, true);
  }
  // A round trip through the server after the keys, then through the service's thread: whatever
  // the keys caused has been handled when an unrelated registration has come back.
  void settle() {
    // An event that should not come cannot be waited for, so tests call this before checking that
    // nothing more arrived.
    XSync(keyboard, False);
    ASSERT_TRUE(service->register_accelerator("Control+Shift+F12", [](ShortcutState) {}));
    ASSERT_TRUE(service->unregister_accelerator("Control+Shift+F12"));
  }

  Xvfb server;
  Display* keyboard = nullptr;
  std::shared_ptr<dictation::ShortcutService> service;
  Presses presses;
};

TEST_F(X11Shortcut, AHeldChordIsOnePressAndOneReleaseWhateverIsLetGoFirst) {
  ASSERT_TRUE(service->register_accelerator("Control+Alt+V", presses.handler()));
  chord_down();
  ASSERT_TRUE(presses.wait_for(1));
  key(XK_v, true);  // the key repeating while held
  key(XK_v, true);
  key(XK_Control_L, false);  // the modifiers go before the key
  key(XK_Alt_L, false);
  key(XK_v, false);
  ASSERT_TRUE(presses.wait_for(2));
  // Lets a surplus press or release show up, which wait_for(2) alone would miss.
  settle();
  EXPECT_EQ(presses.seen(), (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
}

TEST_F(X11Shortcut, LockModifiersDoNotHideTheChordAndOtherChordsDoNotTrigger) {
  ASSERT_TRUE(service->register_accelerator("CommandOrControl+Alt+V", presses.handler()));
  // Without Alt, or with Shift added: not ours.
  key(XK_Control_L, true);
  key(XK_v, true);
  key(XK_v, false);
  key(XK_Shift_L, true);
  key(XK_Alt_L, true);
  key(XK_v, true);
  key(XK_v, false);
  key(XK_Shift_L, false);
  key(XK_Alt_L, false);
  key(XK_Control_L, false);
  settle();
  EXPECT_TRUE(presses.seen().empty());

  // Caps Lock and Num Lock on.
  XkbLockModifiers(keyboard, XkbUseCoreKbd, LockMask | Mod2Mask, LockMask | Mod2Mask);
  XSync(keyboard, False);
  // The key event now carries LockMask and Mod2Mask beside Control and Alt. An X grab matches
  // modifiers exactly, so a grab of Control+Alt alone would not see this chord.
  chord_down();
  key(XK_v, false);
  key(XK_Alt_L, false);
  key(XK_Control_L, false);
  ASSERT_TRUE(presses.wait_for(2));
  EXPECT_EQ(presses.seen(), (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
}

TEST_F(X11Shortcut, AnUnregisteredChordNoLongerTriggers) {
  ASSERT_TRUE(service->register_accelerator("Control+Alt+V", presses.handler()));
  ASSERT_TRUE(service->unregister_accelerator("Control+Alt+V"));
  chord_down();
  key(XK_v, false);
  key(XK_Alt_L, false);
  key(XK_Control_L, false);
  settle();
  EXPECT_TRUE(presses.seen().empty());
  // The first removal left nothing to remove, and the second reports that as a failure.
  EXPECT_FALSE(service->unregister_accelerator("Control+Alt+V"));
}

TEST_F(X11Shortcut, AChordAnotherProgramHoldsIsRefused) {
  // The `keyboard` connection plays the other program: the X server refuses a second client the
  // same key with the same modifiers.
  const KeyCode v = XKeysymToKeycode(keyboard, XK_v);
  XGrabKey(keyboard, v, ControlMask | Mod1Mask, DefaultRootWindow(keyboard), False, GrabModeAsync, GrabModeAsync);
  XSync(keyboard, False);
  auto refused = service->register_accelerator("Control+Alt+V", presses.handler());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the key combination is already taken by another program");
  // Nothing of the failed grab stays: once the other program lets go, the chord can be had.
  XUngrabKey(keyboard, v, ControlMask | Mod1Mask, DefaultRootWindow(keyboard));
  XSync(keyboard, False);
  EXPECT_TRUE(service->register_accelerator("Control+Alt+V", presses.handler()));
}

TEST(X11ShortcutParsing, ReadsModifiersAndOneKey) {
  const struct {
    const char* text;
    unsigned int modifiers;
    unsigned long keysym;
  } accepted[] = {
      {"Control+Alt+V", ControlMask | Mod1Mask, XK_v},
      {"CommandOrControl+Shift+D", ControlMask | ShiftMask, XK_d},
      {"ctrl + option + 5", ControlMask | Mod1Mask, XK_5},
      {"Super+F12", Mod4Mask, XK_F12},
      {"Control+space", ControlMask, XK_space},
  };
  // A letter comes out as its lower-case keysym, "V" as XK_v, with Shift kept as a modifier of its
  // own. Spaces round the plus signs are allowed, and "option" means the same as "Alt".
  for (const auto& c : accepted) {
    auto parsed = dictation::parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->keysym, c.keysym) << c.text;
  }
  // Refused are an empty text, modifiers without a key, two keys, an unknown name and an empty
  // part before the plus.
  for (const char* refused : {"", "Control+", "Control+Alt", "Control+V+B", "Control+NoSuchKey", "+V"}) {
    EXPECT_FALSE(dictation::parse_accelerator(refused)) << refused;
  }
}

TEST(X11ShortcutParsing, WithoutADisplayEveryRegistrationFailsWithTheReason) {
  // Connecting yields a service even without a display; the failure surfaces at registration, with
  // its reason.
  auto service = dictation::connect_x11_shortcuts(":9999");
  auto refused = service->register_accelerator("Control+Alt+V", [](ShortcutState) {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("no X display"), std::string::npos);
}

}  // namespace
