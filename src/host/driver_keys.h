#pragma once
// Under automation only: a driver's key events go straight to the page and never pass the window,
// so the window's menu accelerators would not see them. The page reports such keys and the window
// runs its accelerators, as it does for keys that a user types.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace host {

struct DriverKey {
  guint keyval;
  guint modifiers;
};

// {"key": "2", "ctrl": true, "shift": false, "alt": false}, as the page reports a key.
std::optional<DriverKey> parse_driver_key(const char* text);

// Adds the reporting script and its handler to a web view's content manager; `window` gives the
// web view's window when a key arrives.
void forward_driver_keys(WebKitUserContentManager* content, std::function<GtkWidget*()> window);

}  // namespace host
