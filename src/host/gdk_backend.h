#pragma once
// Which GDK backend the program asks for. Wayland lets no client place or raise its own window and
// refuses the clipboard to a window without the focus, which the HUD and dictation's clipboard
// need; where an X display exists as well (XWayland), GTK runs on it instead.
#include <optional>
#include <string>

namespace host {

// The environment the choice depends on; null or empty means unset.
struct BackendEnvironment {
  const char* display = nullptr;      // DISPLAY
  const char* gdk_backend = nullptr;  // GDK_BACKEND: the user's own choice wins
};

// The list for gdk_set_allowed_backends: "x11,*" when an X display is named and the user forces
// no backend; none (GDK's own order) otherwise.
std::optional<std::string> preferred_gdk_backends(const BackendEnvironment& environment);

}  // namespace host
