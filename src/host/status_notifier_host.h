#pragma once
// Follows whether the desktop shows status-bar icons: a StatusNotifier watcher
// ("org.kde.StatusNotifierWatcher") on the session bus that reports a registered host. Stock GNOME
// has none; there an icon would exist only on paper.
#include <functional>

#include <gio/gio.h>

namespace host {

class StatusNotifierHostWatch {
 public:
  // `changed` runs on the GTK main thread whenever the answer changes.
  explicit StatusNotifierHostWatch(std::function<void(bool present)> changed);
  ~StatusNotifierHostWatch();
  StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
  StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

  // Known from construction on: the first answer is read before the constructor returns.
  bool present() const { return present_; }

 private:
  static void on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_name_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant*, gpointer self);
  static void on_host_flag_read(GObject* bus, GAsyncResult* result, gpointer self);
  void refresh();
  void set_present(bool present);

  std::function<void(bool)> changed_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* pending_read_ = nullptr;
  guint name_watch_ = 0;
  guint signal_subscription_ = 0;
  bool present_ = false;
};

}  // namespace host
