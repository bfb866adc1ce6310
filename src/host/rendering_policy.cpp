#include "host/rendering_policy.h"

#include <string_view>
#include <system_error>

namespace host {

namespace {

// A missing or unreadable folder counts as one without a render node.
bool has_render_node(const std::filesystem::path& device_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(device_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (std::string_view(entry->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

std::optional<WebKitHardwareAccelerationPolicy> hardware_acceleration_policy(
    const std::filesystem::path& device_folder) {
  if (has_render_node(device_folder)) return std::nullopt;
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

const char* hardware_acceleration_policy_name(WebKitSettings* settings) {
  GEnumClass* policies = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_HARDWARE_ACCELERATION_POLICY));
  const GEnumValue* value = g_enum_get_value(policies, webkit_settings_get_hardware_acceleration_policy(settings));
  g_type_class_unref(policies);  // enum classes stay registered: the nick outlives the reference
  return value != nullptr ? value->value_nick : "unknown";
}

}  // namespace host
