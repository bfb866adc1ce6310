#pragma once
// Accelerators in the form of the desktop portal's shortcuts ("CTRL+ALT+v").
#include <string>

#include "common/result.h"

namespace dictation {

// "Control+Alt+V" as a portal trigger: the modifiers SHIFT, CTRL, ALT and LOGO in that order, then
// the key by its keysym name ("v", "5", "F12", "space"). The accelerator grammar is the X11 grab's,
// and so are its refusals.
common::Result<std::string> portal_trigger(const std::string& accelerator);

// Whether the desktop's description of a bound shortcut ("Ctrl+Alt+V", or the trigger form
// "CTRL+ALT+v") names the same keys as `accelerator`. A description it cannot read names others.
bool describes_accelerator(const std::string& description, const std::string& accelerator);

}  // namespace dictation
