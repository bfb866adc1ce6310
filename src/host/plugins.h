#pragma once
// The host's own operations that the page calls by "plugin:" names (after the permission check).
#include <functional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace host {

class DesktopApp;

using PluginReply = std::function<void(common::Result<common::Json>)>;

// Runs one granted operation and answers through `reply`, at once or later (dialogs).
void call_plugin(DesktopApp& app, const std::string& window_label, const std::string& command, common::Json arguments,
                 PluginReply reply);

}  // namespace host
