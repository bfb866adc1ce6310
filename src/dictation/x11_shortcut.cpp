/*
 * Turns accelerator texts into X11 key grabs and calls a handler when the shortcut goes down and
 * when it comes up. Callers queue each request for one thread, wake it through a pipe and wait for
 * the outcome; the same thread reads the X events and runs the handlers, so a slow handler holds
 * up both. The display is used by one thread at a time: by the constructor before the thread
 * starts, by the thread, and by the destructor after the join. Without a display there is no
 * thread, and requests fail with a stored reason.
 */
#include "dictation/x11_shortcut.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <xcb/xcb.h>
// Xlib names a type Status, as common/result.h does.
#undef Status

#include <cctype>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/unicode.h"

namespace dictation {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII text can be.
std::string lowercase_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// No value means the word is no modifier, which makes the parser try it as the key.
std::optional<unsigned int> modifier_mask(const std::string& word) {
  static const std::map<std::string, unsigned int> kModifiers = {
      {"commandorcontrol", ControlMask},
      {"cmdorctrl", ControlMask},
      {"cmdorcontrol", ControlMask},
      {"commandorctrl", ControlMask},
      {"ctrlorcmd", ControlMask},
      {"control", ControlMask},
      {"ctrl", ControlMask},
      {"shift", ShiftMask},
      {"alt", Mod1Mask},
      {"option", Mod1Mask},
      {"super", Mod4Mask},
      {"meta", Mod4Mask},
  };
  const auto found = kModifiers.find(lowercase_ascii(word));
  if (found == kModifiers.end()) return std::nullopt;
  return found->second;
}

KeySym key_symbol(const std::string& key) {
  // Letters as their lower-case symbols: the grab is by key, and "V" would name Shift+v's symbol.
  if (key.size() == 1) return XStringToKeysym(lowercase_ascii(key).c_str());
  // X key names are case-sensitive, so the text is tried as written first. "f5" names nothing that
  // way and is tried again as "F5". The text must not be empty, which the parser ensures.
  if (const KeySym exact = XStringToKeysym(key.c_str()); exact != NoSymbol) return exact;
  std::string function_key = key;
  if (function_key[0] == 'f') function_key[0] = 'F';
  return XStringToKeysym(function_key.c_str());
}

class X11Shortcuts final : public ShortcutService {
 public:
  // Leaves display_ null, the mark by which the other methods know that there is no thread, pipe
  // or connection.
  explicit X11Shortcuts(std::string unavailable) : unavailable_(std::move(unavailable)) {}
  X11Shortcuts(Display* display, int wake_read, int wake_write);
  ~X11Shortcuts() override;

  common::Status register_accelerator(const std::string& accelerator, ShortcutHandler handler) override;
  common::Status unregister_accelerator(const std::string& accelerator) override;

 private:
  struct Grab {
    std::string accelerator;
    KeyCode keycode = 0;
    unsigned int modifiers = 0;
    ShortcutHandler handler;
    // True from the reported press to its release, so that a handler gets the two in turn.
    bool held = false;
  };

  common::Status run_on_thread(std::function<common::Status()> request);
  void run();
  void handle_event(const XEvent& event);
  common::Status grab(const std::string& accelerator, ShortcutHandler handler);
  common::Status ungrab(const std::string& accelerator);
  common::Status grab_every_lock_combination(KeyCode keycode, unsigned int modifiers);
  void ungrab_every_lock_combination(KeyCode keycode, unsigned int modifiers);
  unsigned int mask_of(KeySym symbol);

  std::string unavailable_;
  Display* display_ = nullptr;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread thread_;
  // Guards requests_ and stopping_, the two members that callers and the thread both change.
  std::mutex mutex_;
  std::deque<std::packaged_task<common::Status()>> requests_;
  bool stopping_ = false;
  // Owned by the thread.
  std::vector<Grab> grabs_;
  // The distinct sums of the lock masks, filled before the thread starts and only read afterwards.
  std::vector<unsigned int> lock_combinations_;
  unsigned int lock_masks_ = 0;
};

X11Shortcuts::X11Shortcuts(Display* display, int wake_read, int wake_write)
    : display_(display), wake_read_(wake_read), wake_write_(wake_write) {
  Bool supported = False;
  // Without this the server sends a release and a press for each repeat, and a held shortcut would
  // seem to be let go again and again.
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  if (!supported) common::log("dictation", "the X server cannot report held keys without repeats");
  // Caps Lock has a fixed mask, while Num Lock and Scroll Lock sit wherever the keyboard mapping
  // puts them. A lock without a key gives 0.
  const unsigned int locks[] = {LockMask, mask_of(XK_Num_Lock), mask_of(XK_Scroll_Lock)};
  for (const unsigned int lock : locks) lock_masks_ |= lock;
  // Each subset number is a bit set over the three locks. With Caps Lock 2, Num Lock 16 and no
  // Scroll Lock, the eight subsets give 0, 2, 16 and 18 twice each, and four are kept.
  for (unsigned int subset = 0; subset < 8; ++subset) {
    unsigned int combination = 0;
    for (unsigned int bit = 0; bit < 3; ++bit) {
      if (subset & (1u << bit)) combination |= locks[bit];
    }
    if (std::find(lock_combinations_.begin(), lock_combinations_.end(), combination) == lock_combinations_.end()) {
      lock_combinations_.push_back(combination);
    }
  }
  // Started last, since the thread reads the members set up above.
  thread_ = std::thread([this] { run(); });
}

// The thread has to be joined before the display and the pipe it uses are closed. Closing the
// connection also makes the server drop the grabs that are left. This must not run on the shortcut
// thread, which cannot join itself.
X11Shortcuts::~X11Shortcuts() {
  if (display_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const char byte = 0;
  (void)!write(wake_write_, &byte, 1);
  thread_.join();
  XCloseDisplay(display_);
  close(wake_read_);
  close(wake_write_);
}

unsigned int X11Shortcuts::mask_of(KeySym symbol) {
  const KeyCode keycode = XKeysymToKeycode(display_, symbol);
  // Unused slots of the modifier map hold 0, so searching for key code 0 would match them.
  if (keycode == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display_);
  unsigned int mask = 0;
  // The map has eight rows of max_keypermod key codes, and row n stands for bit n. A Num Lock key
  // found in row 4 gives 1 << 4 = 16, which is Mod2Mask.
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) mask |= 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

common::Status X11Shortcuts::register_accelerator(const std::string& accelerator, ShortcutHandler handler) {
  if (display_ == nullptr) return common::fail(unavailable_);
  return run_on_thread([this, accelerator, handler = std::move(handler)] { return grab(accelerator, handler); });
}

common::Status X11Shortcuts::unregister_accelerator(const std::string& accelerator) {
  if (display_ == nullptr) return common::fail(unavailable_);
  return run_on_thread([this, accelerator] { return ungrab(accelerator); });
}

common::Status X11Shortcuts::run_on_thread(std::function<common::Status()> request) {
  // On the shortcut thread itself, as from a handler, waiting for the queue would never end, so
  // the request runs at once.
  if (std::this_thread::get_id() == thread_.get_id()) return request();
  std::packaged_task<common::Status()> task(std::move(request));
  auto outcome = task.get_future();
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(task));
  }
  // The request is queued before the byte is sent, so the woken thread finds it. If the pipe is
  // full the write fails, but a full pipe is readable and wakes the thread just the same.
  const char byte = 0;
  (void)!write(wake_write_, &byte, 1);
  return outcome.get();
}

void X11Shortcuts::run() {
  for (;;) {
    std::deque<std::packaged_task<common::Status()>> requests;
    bool stopping = false;
    {
      // Both are taken under one lock, so requests queued before the stop still run and their
      // callers get an answer. They run after the lock is released, which lets others queue
      // meanwhile.
      std::lock_guard lock(mutex_);
      requests.swap(requests_);
      stopping = stopping_;
    }
    for (auto& request : requests) request();
    if (stopping) return;
    // Xlib may already have read events into its own queue, where poll on the socket cannot see
    // them. They must be used up before the thread sleeps.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle_event(event);
    }
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
    // A signal can interrupt poll; the loop then simply starts over.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      // One read takes up to 64 wake bytes, since one round serves the whole queue. Bytes left
      // over only cause another round.
      char buffer[64];
      (void)!read(wake_read_, buffer, sizeof buffer);
    }
  }
}

void X11Shortcuts::handle_event(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return;
  const XKeyEvent& key = event.xkey;
  for (auto& grab : grabs_) {
    if (grab.keycode != key.keycode) continue;
    if (event.type == KeyPress) {
      // Drops the locks and the mouse button bits. Control+Alt with Num Lock on is 4 + 8 + 16 =
      // 28, and without the lock masks it is 12, the value stored for the grab.
      const unsigned int modifiers = key.state & ~lock_masks_ & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
      if (modifiers != grab.modifiers || grab.held) continue;
      grab.held = true;
      grab.handler(ShortcutState::Pressed);
    } else if (grab.held) {
      grab.held = false;
      grab.handler(ShortcutState::Released);
    }
  }
}

common::Status X11Shortcuts::grab(const std::string& accelerator, ShortcutHandler handler) {
  MU_TRY(const X11Accelerator parsed, parse_accelerator(accelerator));
  const KeyCode keycode = XKeysymToKeycode(display_, parsed.keysym);
  if (keycode == 0) return common::fail("no key on this keyboard for `" + accelerator + "`");
  // Texts are compared as written, so "Ctrl+V" and "ctrl+v" are two registrations of the same
  // keys, each with its own handler.
  for (const auto& existing : grabs_) {
    if (existing.accelerator == accelerator) return common::fail("`" + accelerator + "` is already registered");
  }
  MU_CHECK(grab_every_lock_combination(keycode, parsed.modifiers));
  grabs_.push_back({accelerator, keycode, parsed.modifiers, std::move(handler)});
  return {};
}

common::Status X11Shortcuts::ungrab(const std::string& accelerator) {
  const auto found =
      std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& grab) { return grab.accelerator == accelerator; });
  if (found == grabs_.end()) return common::fail("`" + accelerator + "` is not registered");
  // Copied because erase invalidates the iterator, and the key code and modifiers are still needed
  // below.
  const Grab removed = *found;
  grabs_.erase(found);
  // Another text may name the same keys (a case change): its grab stays.
  const bool still_grabbed = std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& grab) {
    return grab.keycode == removed.keycode && grab.modifiers == removed.modifiers;
  });
  if (!still_grabbed) ungrab_every_lock_combination(removed.keycode, removed.modifiers);
  return {};
}

// X matches the modifiers of a grab exactly, so a grab for Control+Alt alone would miss the key
// while Num Lock is on. With the lock sums 0, 2, 16 and 18, Control+Alt (12) is grabbed as 12, 14,
// 28 and 30.
common::Status X11Shortcuts::grab_every_lock_combination(KeyCode keycode, unsigned int modifiers) {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const xcb_window_t root = DefaultRootWindow(display_);
  std::vector<unsigned int> grabbed;
  for (const unsigned int locks : lock_combinations_) {
    // The checked xcb request returns its error here. Through Xlib it would reach the process-wide
    // error handler, which by default ends the program.
    const auto cookie = xcb_grab_key_checked(connection, 0, root, static_cast<std::uint16_t>(modifiers | locks),
                                             keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
      const bool taken = error->error_code == 10;  // BadAccess: another client holds it
      free(error);
      // Undoes the combinations grabbed so far, so the shortcut does not work with some locks and
      // fail with others.
      for (const unsigned int done : grabbed) {
        xcb_ungrab_key(connection, keycode, root, static_cast<std::uint16_t>(modifiers | done));
      }
      xcb_flush(connection);
      return common::fail(taken ? "the key combination is already taken by another program"
                                : "the X server refused the key grab");
    }
    grabbed.push_back(locks);
  }
  return {};
}

void X11Shortcuts::ungrab_every_lock_combination(KeyCode keycode, unsigned int modifiers) {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const xcb_window_t root = DefaultRootWindow(display_);
  for (const unsigned int locks : lock_combinations_) {
    xcb_ungrab_key(connection, keycode, root, static_cast<std::uint16_t>(modifiers | locks));
  }
  xcb_flush(connection);
}

}  // namespace

common::Result<X11Accelerator> parse_accelerator(const std::string& text) {
  X11Accelerator accelerator;
  bool has_key = false;
  std::size_t start = 0;
  // "<=" lets a last empty part be seen: "Ctrl+" has size 5, the second round starts at 5 and
  // fails, as does an empty text. "Control+Alt+V" gives parts at 0, 8 and 12, modifiers 4 | 8 = 12
  // and the symbol of "v"; start is then 14, past the size of 13.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string part(common::trim_unicode(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    if (part.empty()) return common::fail("invalid accelerator `" + common::excerpt(text) + "`: an empty part");
    if (const auto mask = modifier_mask(part)) {
      accelerator.modifiers |= *mask;
      continue;
    }
    if (has_key) return common::fail("invalid accelerator `" + common::excerpt(text) + "`: more than one key");
    accelerator.keysym = key_symbol(part);
    if (accelerator.keysym == NoSymbol)
      return common::fail("invalid accelerator `" + common::excerpt(text) + "`: unknown key `" + common::excerpt(part) +
                          "`");
    has_key = true;
  }
  if (!has_key) return common::fail("invalid accelerator `" + common::excerpt(text) + "`: no key");
  return accelerator;
}

std::shared_ptr<ShortcutService> connect_x11_shortcuts(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) {
    return std::make_shared<X11Shortcuts>("no X display for the dictation shortcut (system-wide shortcuts need X11)");
  }
  int wake[2];
  // Non-blocking, so neither a caller's wake byte nor the thread's read can hang; close-on-exec
  // keeps the pipe out of programs started later.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return std::make_shared<X11Shortcuts>("no pipe for the shortcut thread");
  }
  // From here the service owns the display and both pipe ends, and its destructor closes them.
  return std::make_shared<X11Shortcuts>(display, wake[0], wake[1]);
}

}  // namespace dictation
