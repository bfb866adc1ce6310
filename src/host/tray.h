#pragma once
// The status-bar icon "murmelo-tray" (AppIndicator / StatusNotifierItem).
//
// AppIndicator reports no left click: a left click opens the menu, and a middle click shows the
// main window. A desktop with no status-bar host is no error: the icon appears when a host does.
#include <memory>

#include "common/result.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace host {

class DesktopApp;

class Tray {
 public:
  static common::Result<std::unique_ptr<Tray>> create(DesktopApp& app);
  ~Tray();
  void set_visible(bool visible);

 private:
  Tray() = default;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace host
