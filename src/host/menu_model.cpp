/*
 * Defines the menu's contents as plain data and translates its shortcuts into GTK's syntax. The
 * small helpers fill in the spec fields for custom items, standard items and separators, and
 * build() lists the submenus in display order. application_menu() keeps one copy of that list, and
 * gtk_accelerator() converts a shortcut string when a widget is made for it.
 */
#include "host/menu_model.h"

#include <cctype>

namespace host {

namespace {

// A custom item: its kind stays None, so the id tells it apart, and its shortcut is always bound.
MenuItemSpec item(std::string id, std::string label, std::string accelerator = "") {
  return {StandardItem::None, std::move(id), std::move(label), std::move(accelerator), true};
}

// The id stays empty because the kind selects the action. The editing items pass false for bind,
// so their shortcut is displayed but not taken from the web view.
MenuItemSpec standard(StandardItem kind, std::string label, std::string accelerator = "", bool bind = true) {
  return {kind, "", std::move(label), std::move(accelerator), bind};
}

MenuItemSpec separator() { return {StandardItem::Separator, "", "", "", false}; }

std::vector<SubmenuSpec> build() {
  // Services, Hide Others and Show All have no counterpart on Linux desktops.
  return {
      {"Murmelo",
       {standard(StandardItem::About, "About Murmelo"), separator(),
        standard(StandardItem::Hide, "Hide Murmelo", "CmdOrCtrl+H"), separator(),
        standard(StandardItem::Quit, "Quit Murmelo", "CmdOrCtrl+Q")}},
      {"File",
       {item("new", "New transcription", "CmdOrCtrl+N"), item("open", "Open file…", "CmdOrCtrl+O"), separator(),
        item("export_txt", "Export TXT…", "CmdOrCtrl+T"), item("export_md", "Export Markdown…"),
        item("export_pdf", "Export PDF…", "CmdOrCtrl+P"), item("export_srt", "Export SRT…", "CmdOrCtrl+R"),
        item("export_vtt", "Export VTT…"), separator(),
        standard(StandardItem::CloseWindow, "Close Window", "CmdOrCtrl+W")}},
      {"Edit",
       {standard(StandardItem::Undo, "Undo", "CmdOrCtrl+Z", false),
        standard(StandardItem::Redo, "Redo", "CmdOrCtrl+Shift+Z", false), separator(),
        standard(StandardItem::Cut, "Cut", "CmdOrCtrl+X", false),
        standard(StandardItem::Copy, "Copy", "CmdOrCtrl+C", false),
        standard(StandardItem::Paste, "Paste", "CmdOrCtrl+V", false),
        standard(StandardItem::SelectAll, "Select All", "CmdOrCtrl+A", false), separator(),
        item("copy_all", "Copy entire transcript", "CmdOrCtrl+Shift+C"),
        item("find", "Find in transcript", "CmdOrCtrl+F")}},
      {"View",
       {item("view_drop", "Drop / Workspace", "CmdOrCtrl+1"), item("view_notes", "Notes", "CmdOrCtrl+2"),
        item("view_history", "History", "CmdOrCtrl+3"), item("view_settings", "Settings…", "CmdOrCtrl+,")}},
      {"Window",
       {standard(StandardItem::Minimize, "Minimize", "CmdOrCtrl+M"), standard(StandardItem::Maximize, "Maximize")}},
      {"Help", {item("help_about", "About Murmelo")}},
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so references to its entries stay
// valid.
const std::vector<SubmenuSpec>& application_menu() {
  static const std::vector<SubmenuSpec> menu = build();
  return menu;
}

// Takes one part per round up to the next "+". "CmdOrCtrl+Shift+Z" gives "<Primary>", "<Shift>"
// and "z"; "CmdOrCtrl++" leaves "+" for the second round and gives "<Primary>plus". Names are
// matched case-sensitively, and longer ones that match nothing, such as "F5", pass through
// unchanged.
std::string gtk_accelerator(std::string_view accelerator) {
  std::string result;
  while (!accelerator.empty()) {
    const auto plus = accelerator.find('+', 1);  // a lone "+" key stays a key
    const std::string_view part = accelerator.substr(0, plus);
    accelerator = plus == std::string_view::npos ? std::string_view{} : accelerator.substr(plus + 1);
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
      result += "<Primary>";
    } else if (part == "Shift") {
      result += "<Shift>";
    } else if (part == "Alt") {
      result += "<Alt>";
    } else if (part == ",") {
      result += "comma";
    } else if (part == ".") {
      result += "period";
    } else if (part == "+") {
      result += "plus";
    } else if (part.size() == 1) {
      result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(part[0]))));
    } else {
      result += part;
    }
  }
  return result;
}

}  // namespace host
