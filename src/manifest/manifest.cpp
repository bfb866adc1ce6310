/*
 * Turns two JSON texts held in the program into one ApplicationManifest and answers lookups on it.
 * load_embedded_manifest hands both texts to parse_manifest, which takes identity, windows and
 * string lists from the first and gives the second to PermissionSet::parse. The first error ends
 * the parse with its message, so a caller gets a complete manifest or none.
 */
#include "manifest/manifest.h"

#include <cstdio>

#include "common/json_reader.h"

namespace manifest {

namespace embedded {
extern const char* const kAppManifestText;
extern const char* const kPermissionsText;
}  // namespace embedded

namespace {

// Sizes have no default: a missing key, zero, a negative number and a fraction such as 800.0 all
// fail with the key's name in the message.
common::Result<int> size_field(const common::Json& window, const char* key) {
  const auto found = window.find(key);
  if (found == window.end() || !found->is_number_integer() || found->get<int>() <= 0) {
    return common::fail(std::string("manifest: window needs a positive `") + key + "`");
  }
  return found->get<int>();
}

common::Result<WindowConfig> parse_window(const common::Json& window) {
  if (!window.is_object()) return common::fail("manifest: a window entry is not an object");
  WindowConfig config;
  MU_TRY(config.label, common::json_reader::string_field(window, "label"));
  // The fallbacks given to value() apply only when the key is absent.
  config.page = window.value("page", "index.html");
  config.title = window.value("title", "");
  MU_TRY(config.width, size_field(window, "width"));
  MU_TRY(config.height, size_field(window, "height"));
  MU_TRY(config.min_width, size_field(window, "minWidth"));
  MU_TRY(config.min_height, size_field(window, "minHeight"));
  config.resizable = window.value("resizable", true);
  config.visible = window.value("visible", true);
  config.focus = window.value("focus", true);
  return config;
}

// Lenient by design of the loop: a missing path gives an empty list and items that are not strings
// are skipped. A lone string in place of a list yields that one string, since iterating a JSON
// scalar visits it once.
std::vector<std::string> strings_at(const common::Json& object, const common::Json::json_pointer& pointer) {
  std::vector<std::string> items;
  if (!object.contains(pointer)) return items;
  for (const auto& item : object.at(pointer)) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

// The pointer refers into `windows`, so it is valid only while the manifest lives and that vector
// is unchanged. With duplicate labels, which parsing accepts, the first entry wins.
const WindowConfig* ApplicationManifest::window(std::string_view label) const {
  for (const auto& entry : windows) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

VersionNumbers ApplicationManifest::version_numbers() const {
  VersionNumbers numbers;
  // sscanf stops at the first mismatch and leaves the later members at 0: "1.4" gives 1, 4, 0 and
  // "2.0.1-beta" gives 2, 0, 1.
  std::sscanf(version.c_str(), "%u.%u.%u", &numbers.major, &numbers.minor, &numbers.patch);
  return numbers;
}

common::Result<ApplicationManifest> parse_manifest(std::string_view manifest_text, std::string_view permissions_text) {
  MU_TRY(common::Json document, common::parse_json(manifest_text));
  if (!document.is_object()) return common::fail("manifest: not an object");
  ApplicationManifest manifest;
  MU_TRY(manifest.product_name, common::json_reader::string_field(document, "productName"));
  MU_TRY(manifest.identifier, common::json_reader::string_field(document, "identifier"));
  MU_TRY(manifest.version, common::json_reader::string_field(document, "version"));
  manifest.description = document.value("description", "");
  // No "windows" key means no windows, but one bad entry fails the whole manifest.
  for (const auto& window : document.value("windows", common::Json::array())) {
    MU_TRY(auto config, parse_window(window));
    manifest.windows.push_back(std::move(config));
  }
  manifest.asset_scope = strings_at(document, common::Json::json_pointer("/security/assetProtocol/scope"));
  manifest.shipped_programs = strings_at(document, common::Json::json_pointer("/bundle/externalBin"));
  MU_TRY(common::Json permissions, common::parse_json(permissions_text));
  MU_TRY(manifest.permissions, PermissionSet::parse(permissions));
  return manifest;
}

common::Result<ApplicationManifest> load_embedded_manifest() {
  return parse_manifest(embedded::kAppManifestText, embedded::kPermissionsText);
}

}  // namespace manifest
