#pragma once
// GTK 3 runs a window's accelerators before its focus widget sees a key, so the menu would take
// Ctrl+1, Ctrl+N and the rest from the page. Here the page sees every key first; one it leaves
// unclaimed (its keydown not default-prevented) comes back from the web view and only then runs
// the window's accelerators and key bindings.
#include <gtk/gtk.h>

namespace host {

void route_keys_to_page_first(GtkWindow* window);

}  // namespace host
