#pragma once
// The system-wide shortcut service on X11: a passive grab of the key on the root window for every
// combination of the lock modifiers, on a connection and thread of its own. Detectable auto-repeat
// makes a held key one press and one release; the release is matched by key code alone, since
// the modifiers may be let go first.
#include <memory>
#include <string>

#include "common/result.h"
#include "dictation/shortcut.h"

namespace dictation {

// An accelerator as X11 grabs it.
struct X11Accelerator {
  unsigned int modifiers = 0;  // X11 modifier masks (ControlMask, Mod1Mask, ...)
  unsigned long keysym = 0;
};

// Reads "Control+Alt+V": modifiers Control (Ctrl, and CommandOrControl with its spellings, which is
// Control here), Shift, Alt (Option), Super (Meta), then one key: a letter, digit, F1..F24 or an X
// key name. Case is ignored.
common::Result<X11Accelerator> parse_accelerator(const std::string& text);

// Connects to `display_name` (null: $DISPLAY). Without a display the service still exists, and
// every registration fails with the reason.
std::shared_ptr<ShortcutService> connect_x11_shortcuts(const char* display_name = nullptr);

}  // namespace dictation
