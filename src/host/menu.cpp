/*
 * Turns the menu model into GTK widgets and carries out the items the user picks. build_menu walks
 * application_menu() and has make_item create the widget for an entry, connected to activate with
 * its own copy of the spec. When GTK sends the item's signal, activate switches on the spec's
 * kind: custom items become `menu` events, editing items run commands in the main window's web
 * view, and others act on the window or the app. The app is held by pointer, so it has to outlive
 * the menu.
 */
#include "host/menu.h"

#include "host/desktop_app.h"
#include "host/menu_model.h"

namespace host {

namespace {

// Handler data for one menu item. The spec is a copy, so the handler does not depend on the
// model's storage.
struct ItemAction {
  DesktopApp* app;
  MenuItemSpec spec;
};

// Null when the app has no main window, which turns the editing commands into no-ops.
WebKitWebView* main_view(DesktopApp& app) {
  HostWindow* main = app.window(lib::kMainWindowLabel);
  return main == nullptr ? nullptr : main->view;
}

void run_editing_command(DesktopApp& app, const char* command) {
  if (WebKitWebView* view = main_view(app)) webkit_web_view_execute_editing_command(view, command);
}

// Does not block: the dialog stays up until its "response" signal, which closing it also sends.
// The signal passes the dialog as first argument, so gtk_widget_destroy can serve as the handler.
void show_about(DesktopApp& app) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, app.manifest().product_name.c_str());
  gtk_about_dialog_set_version(about, app.version().c_str());
  if (GtkWindow* parent = app.main_gtk_window()) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  DesktopApp& app = *action->app;
  GtkWindow* main = app.main_gtk_window();
  switch (action->spec.standard) {
    case StandardItem::None: app.emit("menu", action->spec.id); break;
    case StandardItem::About: show_about(app); break;
    case StandardItem::Hide: app.hide_main_window(); break;
    case StandardItem::Quit: app.request_exit(0);
    case StandardItem::CloseWindow: app.request_main_close(); break;
    case StandardItem::Undo: run_editing_command(app, WEBKIT_EDITING_COMMAND_UNDO); break;
    case StandardItem::Redo: run_editing_command(app, WEBKIT_EDITING_COMMAND_REDO); break;
    case StandardItem::Cut: run_editing_command(app, WEBKIT_EDITING_COMMAND_CUT); break;
    case StandardItem::Copy: run_editing_command(app, WEBKIT_EDITING_COMMAND_COPY); break;
    case StandardItem::Paste: run_editing_command(app, WEBKIT_EDITING_COMMAND_PASTE); break;
    case StandardItem::SelectAll: run_editing_command(app, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case StandardItem::Minimize:
      if (main != nullptr) gtk_window_iconify(main);
      break;
    case StandardItem::Maximize:
      if (main != nullptr) gtk_window_is_maximized(main) ? gtk_window_unmaximize(main) : gtk_window_maximize(main);
      break;
    case StandardItem::Separator: break;
  }
}

GtkWidget* make_item(DesktopApp& app, const MenuItemSpec& spec, GtkAccelGroup* accelerators) {
  if (spec.standard == StandardItem::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = gtk_menu_item_new_with_label(spec.label.c_str());
  // Owned by the signal connection: the notifier below deletes it when the handler is
  // disconnected, which happens at the latest when the item is destroyed.
  auto* action = new ItemAction{&app, spec};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(activate), action,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
  if (!spec.accelerator.empty()) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(gtk_accelerator(spec.accelerator).c_str(), &key, &modifiers);
    if (spec.bind_accelerator) {
      // The shortcut sends the item's own "activate" signal, so it takes the same path as a click.
      gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    } else {
      // Shown only: the web view runs its own editing keys.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
    }
  }
  return item;
}

}  // namespace

// The shortcuts work only once the returned accelerator group is added to a window, which is left
// to the caller.
common::Result<BuiltMenu> build_menu(DesktopApp& app) {
  BuiltMenu built{gtk_menu_bar_new(), gtk_accel_group_new()};
  if (built.menubar == nullptr || built.accelerators == nullptr) return common::fail("failed to create the menu bar");
  for (const auto& submenu : application_menu()) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), built.accelerators);
    for (const auto& spec : submenu.items)
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(app, spec, built.accelerators));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(built.menubar), title);
  }
  return built;
}

}  // namespace host
