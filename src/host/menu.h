#pragma once
// The application menu as a GtkMenuBar for the main window.
#include <gtk/gtk.h>

#include "common/result.h"

namespace host {

class DesktopApp;

struct BuiltMenu {
  GtkWidget* menubar = nullptr;
  GtkAccelGroup* accelerators = nullptr;
};

// Items with an id emit `menu` with the id; standard items act on the main window or its page.
common::Result<BuiltMenu> build_menu(DesktopApp& app);

}  // namespace host
