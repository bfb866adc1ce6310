#pragma once
// The core's own HUD texts in the six interface languages.
#include <string>
#include <string_view>

#include "lib/app.h"

namespace dictation {

enum class HudText { DictationFailed, MicrophoneReady, MicrophoneDenied, MicrophoneUnavailable };

// The language the page last sent (NativeDictationLocaleState), "en" when that state is not managed.
std::string interface_language(lib::App& app);

// `text` in `language`: its part before the first "-" picks pl, de, nl, fr or es exactly (lower
// case); anything else is English.
std::string_view hud_text(HudText text, std::string_view language);

// `text` in the current interface language, read anew on every call.
std::string hud_text(lib::App& app, HudText text);

// What the desktop shows for the dictation shortcut in its shortcut settings, in `language`.
std::string_view shortcut_description(std::string_view language);

}  // namespace dictation
