/*
 * Connects the push-to-talk keys to the recorder and the page, and swaps the registered
 * accelerator while the program runs.
 */
#include "dictation/shortcut.h"

#include "common/unicode.h"
#include "dictation/recorder.h"

namespace dictation {

common::Json shortcut_event_json(ShortcutState state) {
  return {{"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}};
}

common::Json shortcut_reach_json(const ShortcutReach& reach) {
  return {{"systemWide", reach.system_wide},
          {"desktopShortcut", reach.desktop_shortcut.empty() ? common::Json() : common::Json(reach.desktop_shortcut)}};
}

void handle_shortcut(lib::App& app, ShortcutState state) {
  // Without a recorder the event still goes out. It reports the key, not the take: a press that
  // the recorder ignores is sent too.
  if (const auto recorder = app.state().get<NativeDictationState>()) {
    state == ShortcutState::Pressed ? recorder->start() : recorder->stop();
  }
  app.emit("dictation:shortcut", shortcut_event_json(state));
}

common::Status register_dictation_shortcut(lib::App& app, ShortcutService& service, const std::string& accelerator) {
  // The handler keeps a reference to `app`, so `app` must outlive the registration.
  return service.register_accelerator(accelerator, [&app](ShortcutState state) { handle_shortcut(app, state); });
}

common::Status set_dictation_shortcut(lib::App& app, ShortcutService& service, NativeDictationShortcut& state,
                                      std::string_view shortcut) {
  const std::string trimmed(common::trim_unicode(shortcut));
  if (trimmed.empty()) return common::fail("Shortcut cannot be empty");
  std::optional<std::string> previous;
  {
    std::lock_guard lock(state.mutex);
    if (state.accelerator == trimmed) return {};
    // The state holds no accelerator while the service is called, as the mutex is not held during
    // those calls.
    previous = std::exchange(state.accelerator, std::nullopt);
  }
  if (previous) (void)service.unregister_accelerator(*previous);
  auto registered = register_dictation_shortcut(app, service, trimmed);
  // If "Control+Alt+D" is refused after "Control+Alt+V", the latter is registered again, yet the
  // caller still gets the refusal.
  if (!registered && previous) (void)register_dictation_shortcut(app, service, *previous);
  std::lock_guard lock(state.mutex);
  state.accelerator = registered ? std::optional<std::string>(trimmed) : previous;
  return registered;
}

}  // namespace dictation
