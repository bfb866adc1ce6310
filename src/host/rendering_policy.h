#pragma once
// How WebKit draws the page. Accelerated compositing is made for a GPU; without a GPU render node
// every GL WebKit could use is a software renderer, on which compositing cost several times the
// CPU and memory of drawing without it (playback, opening the editor, the web process's memory).
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace host {

// Where the kernel lists the GPUs' device nodes.
inline constexpr const char* kGpuDeviceFolder = "/dev/dri";

// The hardware acceleration policy for the web views: never, when `device_folder` holds no render
// node (renderD*); none, keeping WebKit's own default, when it does.
std::optional<WebKitHardwareAccelerationPolicy> hardware_acceleration_policy(
    const std::filesystem::path& device_folder);

// The policy `settings` holds, as WebKit names it ("never", "on-demand", "always").
const char* hardware_acceleration_policy_name(WebKitSettings* settings);

}  // namespace host
