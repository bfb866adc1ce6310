#include "dictation/commands.h"

#include "dictation/microphone.h"
#include "dictation/settings.h"
#include "dictation/shortcut.h"
#include "lib/dispatcher.h"

namespace dictation {

namespace {

common::Result<common::Json> set_dictation_shortcut_command(lib::Call& call) {
  MU_TRY(auto state, call.managed<NativeDictationShortcut>("state"));
  MU_TRY(auto service, call.managed<ShortcutServiceHandle>("service"));
  MU_TRY(const std::string shortcut, call.args.string("shortcut"));
  // The key grab reads the text as a C string: a NUL would cut it short to another shortcut.
  if (shortcut.find('\0') != std::string::npos) return common::fail("shortcut contains a NUL byte");
  MU_CHECK(set_dictation_shortcut(call.app, *service->service, *state, shortcut));
  return nullptr;
}

common::Result<common::Json> get_dictation_shortcut_reach_command(lib::Call& call) {
  MU_TRY(auto service, call.managed<ShortcutServiceHandle>("service"));
  return shortcut_reach_json(service->service->reach());
}

// The bridge has already refused a message that names a key twice, so two values of one field never
// reach this reader with the last one winning silently.
common::Result<NativeDictationSettings> read_settings_argument(lib::Call& call) {
  MU_TRY(const common::Json settings, call.args.value("settings"));
  auto read = read_settings_payload(settings);
  if (!read) return common::fail(call.args.invalid("settings", read.error()));
  return read;
}

common::Result<common::Json> set_native_dictation_settings_command(lib::Call& call) {
  MU_TRY(auto state, call.managed<NativeDictationSettingsState>("state"));
  MU_TRY(NativeDictationSettings settings, read_settings_argument(call));
  set_native_dictation_settings(*state, std::move(settings));
  return nullptr;
}

// Linux grants no microphone per program: the answer is whether a real input device opens.
common::Result<common::Json> request_microphone_permission_command(lib::Call& call) {
  const auto handle = call.app.state().get<MicrophoneHandle>();
  return handle != nullptr && microphone_available(*handle->microphone);
}

}  // namespace

void register_commands(lib::CommandTable& table) {
  table.add("set_dictation_shortcut", lib::Mode::Sync, set_dictation_shortcut_command);
  table.add("get_dictation_shortcut_reach", lib::Mode::Sync, get_dictation_shortcut_reach_command);
  table.add("set_native_dictation_settings", lib::Mode::Sync, set_native_dictation_settings_command);
  table.add("request_microphone_permission", lib::Mode::Async, request_microphone_permission_command);
}

}  // namespace dictation
