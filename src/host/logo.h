#pragma once
// The product logo drawn in code: the amber square with the wave mark, for the window icon and the
// status-bar icon (Linux panels show icons in colour; they do not tint template images).
#include <filesystem>

#include "common/result.h"
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace host {

GdkPixbuf* logo_pixbuf(int size);

// Writes the logo as "<name>.png" into `folder` and returns the file.
common::Result<std::filesystem::path> write_logo_png(const std::filesystem::path& folder, const char* name, int size);

}  // namespace host
