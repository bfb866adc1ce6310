#pragma once
// Launch at login: an XDG autostart entry "murmelo.desktop" in $XDG_CONFIG_HOME/autostart that
// starts this program with "--autostart".
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace host {

// $XDG_CONFIG_HOME/autostart/murmelo.desktop (~/.config when unset or relative).
common::Result<std::filesystem::path> autostart_entry_path();

// The entry's text for the program at `executable`.
std::string autostart_entry_text(const std::filesystem::path& executable);

// A desktop entry that starts `executable` followed by `exec_suffix` (" --autostart", or empty),
// with `more_keys` (whole lines) at its end.
std::string desktop_entry_text(const std::filesystem::path& executable, std::string_view exec_suffix,
                               std::string_view more_keys);

// A path as one argument of a desktop entry's Exec key (quoted, with the format's escapes).
std::string quote_exec_argument(std::string_view argument);

common::Result<bool> autostart_is_enabled();
common::Status enable_autostart(const std::filesystem::path& executable);
common::Status disable_autostart();

}  // namespace host
