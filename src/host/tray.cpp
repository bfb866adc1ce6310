/*
 * Puts the program's icon with its show, hide and quit menu into the status bar and ties the main
 * window to whether a host displays that icon. Tray::create writes the icon file, builds the
 * indicator and menu, and starts the host watch last. Menu clicks go through on_tray_item to the
 * DesktopApp, and host changes go through on_host_changed. Both keep a plain pointer or reference
 * to the app, which must therefore outlive the menu and the watch.
 */
#include "host/tray.h"

#include <glib.h>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "common/log.h"
#include "host/desktop_app.h"
#include "host/logo.h"

namespace host {

namespace {

// One menu item's callback data, owned by its signal connection and deleted with it.
struct TrayItem {
  DesktopApp* app;
  std::string id;
};

void on_tray_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<TrayItem*>(data);
  DesktopApp& app = *item->app;
  // Like every menu item, the tray's ids also reach the page as `menu`.
  app.emit("menu", item->id);
  if (item->id == "tray_show") {
    app.show_main_window();
  } else if (item->id == "tray_hide") {
    app.hide_main_window();
  } else if (item->id == "tray_quit") {
    app.request_exit(0);
  }
}

GtkWidget* add_item(GtkWidget* menu, DesktopApp& app, const char* id, const char* label) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  // The destroy notifier frees the TrayItem when the connection goes, so it lives exactly as long
  // as a click can reach it.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_tray_item), new TrayItem{&app, id},
      [](gpointer data, GClosure*) { delete static_cast<TrayItem*>(data); }, GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

constexpr const char* kNoHostText = "no status-bar host shows the icon: the main window will not hide to it";

void on_host_changed(DesktopApp& app, bool present) {
  if (present) {
    common::log("tray", "a status-bar host appeared: the main window may hide to the icon again");
    return;
  }
  common::log("tray", kNoHostText);
  // The icon went with its host: nothing could bring a hidden main window back.
  GtkWindow* main = app.main_gtk_window();
  // A visible window is left alone, and before the main window exists there is nothing to show.
  if (main != nullptr && !gtk_widget_get_visible(GTK_WIDGET(main))) app.show_main_window();
}

}  // namespace

common::Result<std::unique_ptr<Tray>> Tray::create(DesktopApp& app) {
  const auto icon_folder = std::filesystem::path(g_get_user_cache_dir()) / "Murmelo" / "icons";
  // The file has to exist before the indicator is made, which finds its icon by name in this
  // folder.
  MU_TRY(auto icon, write_logo_png(icon_folder, "murmelo-tray", 88));
  std::unique_ptr<Tray> tray(new Tray());
  tray->indicator_ = app_indicator_new_with_path("murmelo-tray", "murmelo-tray",
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
  // Returning here destroys the half-built Tray, whose destructor accepts a null indicator.
  if (tray->indicator_ == nullptr) return common::fail("could not create the status-bar icon");
  app_indicator_set_title(tray->indicator_, "Murmelo");
  tray->menu_ = gtk_menu_new();
  GtkWidget* show = add_item(tray->menu_, app, "tray_show", "Show Murmelo");
  add_item(tray->menu_, app, "tray_hide", "Hide Murmelo");
  add_item(tray->menu_, app, "tray_quit", "Quit Murmelo");
  gtk_widget_show_all(tray->menu_);
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  // The secondary click activates the show item itself, so it takes the same way through
  // on_tray_item as a menu click.
  app_indicator_set_secondary_activate_target(tray->indicator_, show);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  tray->host_watch_ =
      std::make_unique<StatusNotifierHostWatch>([&app](bool present) { on_host_changed(app, present); });
  // The watch calls back only on later changes, so a host missing from the start is logged here.
  if (!tray->host_watch_->present()) common::log("tray", kNoHostText);
  return tray;
}

Tray::~Tray() {
  // The menu needs no release of its own, since the indicator took its reference in
  // app_indicator_set_menu.
  if (indicator_ != nullptr) g_object_unref(indicator_);
}

void Tray::set_visible(bool visible) {
  app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace host
