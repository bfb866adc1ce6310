#pragma once
// The status-bar icon "murmelo-tray" (AppIndicator / StatusNotifierItem).
//
// AppIndicator reports no left click: a left click opens the menu, and a middle click shows the
// main window. A desktop with no status-bar host is no error: the icon appears when a host does.
// Until then nothing shows it, so nothing could bring a hidden main window back; when the host
// goes away, a hidden main window is shown.
#include <memory>

#include "common/result.h"
#include "host/status_notifier_host.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace host {

class DesktopApp;

class Tray {
 public:
  static common::Result<std::unique_ptr<Tray>> create(DesktopApp& app);
  ~Tray();
  void set_visible(bool visible);
  // True while a status-bar host shows the icon.
  bool has_host() const { return host_watch_->present(); }

 private:
  Tray() = default;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::unique_ptr<StatusNotifierHostWatch> host_watch_;
};

}  // namespace host
