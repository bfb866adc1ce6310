#pragma once
// Dictation's commands: set_dictation_shortcut, set_native_dictation_settings and
// request_microphone_permission.
namespace lib {
class CommandTable;
}

namespace dictation {

void register_commands(lib::CommandTable& table);

}  // namespace dictation
