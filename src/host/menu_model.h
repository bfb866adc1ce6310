#pragma once
// The application menu as data: submenus, ids, labels and accelerators. Items with an id send the
// event `menu` with that id; standard items act natively.
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class StandardItem {
  None,
  About,
  Hide,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  Separator
};

struct MenuItemSpec {
  StandardItem standard = StandardItem::None;
  std::string id;                // custom items only
  std::string label;             // custom items, or the label of a standard item
  std::string accelerator;       // "CmdOrCtrl+Shift+C"; empty for none
  bool bind_accelerator = true;  // false: the shortcut is only shown (the page's text fields keep it)
};

struct SubmenuSpec {
  std::string title;
  std::vector<MenuItemSpec> items;
};

const std::vector<SubmenuSpec>& application_menu();

// "CmdOrCtrl+Shift+C" -> "<Primary><Shift>c" (GTK's accelerator syntax; Ctrl is the menu modifier).
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace host
