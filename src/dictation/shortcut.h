#pragma once
// The push-to-talk shortcut: which accelerator is registered, replacing it, and its handler.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "dictation/state.h"
#include "lib/app.h"

namespace dictation {

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(ShortcutState)>;

// Where the shortcut works, and with which keys.
struct ShortcutReach {
  // False where the shortcut cannot reach every program: on a Wayland desktop whose portal gives
  // no global shortcut, binds none or has gone, the X11 grab fires only while an X11 window has
  // the focus.
  bool system_wide = true;
  // The desktop's own name for the keys it binds, where they are not the ones asked for (it kept
  // the keys it had stored); empty otherwise.
  std::string desktop_shortcut;

  bool operator==(const ShortcutReach&) const = default;
};

// The system-wide shortcut service: parses an accelerator text, grabs it and calls the handler on
// every press and release, on a thread of its own.
class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  virtual common::Status register_accelerator(const std::string& accelerator, ShortcutHandler handler) = 0;
  virtual common::Status unregister_accelerator(const std::string& accelerator) = 0;
  virtual ShortcutReach reach() { return {}; }
};

struct ShortcutServiceHandle {
  std::shared_ptr<ShortcutService> service;
};

// {"state":"Pressed"} or {"state":"Released"}.
common::Json shortcut_event_json(ShortcutState state);

// {"systemWide":true,"desktopShortcut":null}: the answer of get_dictation_shortcut_reach, and the
// payload of the event "dictation:shortcut-reach" that tells the page when it changes.
common::Json shortcut_reach_json(const ShortcutReach& reach);

// The handler: a press starts a take, a release stops it; both send "dictation:shortcut".
void handle_shortcut(lib::App& app, ShortcutState state);

// Registers `accelerator` with the push-to-talk handler; the service's refusal text on failure.
common::Status register_dictation_shortcut(lib::App& app, ShortcutService& service, const std::string& accelerator);

// Replaces the registered accelerator with the trimmed `shortcut` ("Shortcut cannot be empty" when
// blank). The same text again changes nothing; a refused one brings the previous one back.
common::Status set_dictation_shortcut(lib::App& app, ShortcutService& service, NativeDictationShortcut& state,
                                      std::string_view shortcut);

// The accelerator registered at start-up: Ctrl+V is paste on Linux, so not that.
inline constexpr const char* kDefaultShortcut = "Control+Alt+V";

}  // namespace dictation
