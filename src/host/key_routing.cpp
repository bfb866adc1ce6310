#include "host/key_routing.h"

namespace host {

namespace {

// The web view answers a key at once as taken and hands it to its page. When the page leaves it
// unclaimed, the web view dispatches the same event again and lets it pass this time, so the second
// round reaches the accelerators below.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(window), event);
  // Never fall through to GTK's own handler: it would offer the key to the web view once more,
  // which would hand it to the page again.
  return TRUE;
}

}  // namespace

void route_keys_to_page_first(GtkWindow* window) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace host
