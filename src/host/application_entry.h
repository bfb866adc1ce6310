#pragma once
// The program's desktop entry "murmelo.desktop" in $XDG_DATA_HOME/applications. A program outside a
// sandbox is known to the desktop portal by the name of its entry: without one, a desktop may
// refuse it global shortcuts or show no name in its dialogs.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace host {

// The application id that names the entry (and that the portal registry is given).
inline constexpr const char* kApplicationId = "murmelo";

// $XDG_DATA_HOME/applications/murmelo.desktop (~/.local/share when unset or relative).
common::Result<std::filesystem::path> application_entry_path();

// The entry's text for the program at `executable`.
std::string application_entry_text(const std::filesystem::path& executable);

// Writes the entry unless it already says exactly this (a moved program gets its new path).
common::Status install_application_entry(const std::filesystem::path& executable);

}  // namespace host
