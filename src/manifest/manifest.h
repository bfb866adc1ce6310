#pragma once
// The application manifest: identity, version, the windows that exist from the start and the asset
// scope. Compiled into the program; nothing is read from disk.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "manifest/permissions.h"

namespace manifest {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

// The numbers of a "major.minor.patch" version, with anything after them left out.
struct VersionNumbers {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct ApplicationManifest {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::string description;
  std::vector<WindowConfig> windows;
  std::vector<std::string> asset_scope;
  std::vector<std::string> shipped_programs;
  PermissionSet permissions;

  // The window entry with `label`, or null.
  const WindowConfig* window(std::string_view label) const;

  VersionNumbers version_numbers() const;
};

// Reads a manifest and a permission set from their JSON texts.
common::Result<ApplicationManifest> parse_manifest(std::string_view manifest_text, std::string_view permissions_text);

// The manifest compiled into this program.
common::Result<ApplicationManifest> load_embedded_manifest();

}  // namespace manifest
