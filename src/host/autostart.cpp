/*
 * Turns launch at login on and off by writing or removing a desktop entry in the user's autostart
 * folder. The presence of that file is the whole state: nothing else is stored, and its contents
 * are not looked at when asked. The text builder and the Exec quoting also serve the application
 * entry.
 */
#include "host/autostart.h"

#include <cstdlib>
#include <system_error>

#include "common/files.h"

namespace host {

common::Result<std::filesystem::path> autostart_entry_path() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::filesystem::path(home) / ".config";
  } else {
    return common::fail("could not determine the configuration folder: HOME is not set");
  }
  return config / "autostart" / "murmelo.desktop";
}

std::string quote_exec_argument(std::string_view argument) {
  // Inside double quotes the Exec key needs '"', '`', '$' and '\' escaped with a backslash; the
  // key's value is itself a string value, where a backslash is written twice. '%' is a field code.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      // Two levels of escaping: "$" is written as two backslashes and "$"; reading the string
      // value leaves one backslash, and reading the quoted argument leaves "$".
      quoted += "\\\\";
      quoted.push_back(c);
    } else if (c == '\\') {
      // One backslash becomes four: the string value halves them to two, the quoted argument to
      // one.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "\"";
}

std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view exec_suffix,
                               std::string_view more_keys) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Murmelo\nExec=";
  text += quote_exec_argument(executable.string());
  text += exec_suffix;
  text += "\nTerminal=false\n";
  text += more_keys;
  return text;
}

std::string autostart_entry_text(const std::filesystem::path& executable) {
  return desktop_entry_text(executable, " --autostart", "X-GNOME-Autostart-enabled=true\n");
}

common::Result<bool> autostart_is_enabled() {
  MU_TRY(auto path, autostart_entry_path());
  std::error_code error;
  // With the error code nothing is thrown: a missing file, or one that cannot be examined, reads
  // as not enabled.
  return std::filesystem::is_regular_file(path, error);
}

common::Status enable_autostart(const std::filesystem::path& executable) {
  MU_TRY(auto path, autostart_entry_path());
  MU_CHECK(common::create_dirs(path.parent_path()));
  // An existing entry is replaced, so enabling again also brings the program's path up to date.
  return common::write_file_atomic(path, autostart_entry_text(executable));
}

common::Status disable_autostart() {
  MU_TRY(auto path, autostart_entry_path());
  std::error_code error;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(path, error);
  if (error) return common::fail(error.message());
  return {};
}

}  // namespace host
