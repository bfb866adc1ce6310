#pragma once
// The dictation shortcut on Wayland desktops: a global shortcut of the desktop portal
// (org.freedesktop.portal.GlobalShortcuts), one shortcut "dictation" in one session, always made
// with the same token so the desktop keeps one entry for the program. Activated is a press,
// Deactivated a release. The X11 grab carries the shortcut until the desktop has bound it, and
// again where no portal answers, it has no global shortcuts, the desktop refuses the shortcut or
// binds no key to it, or the portal goes away or ends the session (through XWayland the grab fires
// only while an X11 window has the focus); one log line says why. A portal that comes back is
// asked again.
#include <memory>
#include <string>

#include "dictation/shortcut.h"
#include "lib/app.h"

namespace dictation {

// What decides the kind of session; null or empty means unset.
struct SessionEnvironment {
  const char* session_type = nullptr;     // XDG_SESSION_TYPE
  const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
};

bool is_wayland_session(const SessionEnvironment& environment);

struct PortalShortcutSettings {
  std::string bus_address;     // empty: the session bus
  std::string application_id;  // given to the portal's host registry where it has one
  std::shared_ptr<ShortcutService> fallback;
};

// The id the shortcut is bound under, and the token of its session.
inline constexpr const char* kPortalShortcutId = "dictation";
inline constexpr const char* kPortalSessionToken = "murmelo";

// Starts the portal's thread and returns at once: the connection, the application id's
// registration and every call to the portal happen there, never on the caller's thread.
std::shared_ptr<ShortcutService> connect_portal_shortcuts(lib::App& app, PortalShortcutSettings settings);

}  // namespace dictation
