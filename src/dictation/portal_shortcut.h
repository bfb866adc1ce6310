#pragma once
// The dictation shortcut on Wayland desktops: a global shortcut of the desktop portal
// (org.freedesktop.portal.GlobalShortcuts), one session per accelerator, one shortcut "dictation".
// Activated is a press, Deactivated a release. Where no portal answers, it has no global shortcuts
// or the desktop refuses the shortcut, the X11 grab takes over (through XWayland it fires only
// while an X11 window has the focus) and one log line says why.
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

// The id the shortcut is bound under.
inline constexpr const char* kPortalShortcutId = "dictation";

// Connects to the portal on a connection of its own (the registry must see its first call) and
// registers the application id. Without a portal the service forwards to the fallback.
std::shared_ptr<ShortcutService> connect_portal_shortcuts(lib::App& app, PortalShortcutSettings settings);

}  // namespace dictation
