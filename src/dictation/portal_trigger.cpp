/*
 * Turns an accelerator into the portal's trigger text and checks a desktop's description against
 * one, both through the modifier mask and keysym that the X11 parser yields.
 */
#include "dictation/portal_trigger.h"

#include <X11/Xlib.h>
#undef Status

#include "dictation/x11_shortcut.h"

namespace dictation {

common::Result<std::string> portal_trigger(const std::string& accelerator) {
  MU_TRY(const X11Accelerator parsed, parse_accelerator(accelerator));
  const char* key = XKeysymToString(parsed.keysym);
  if (key == nullptr) return common::fail("invalid accelerator `" + accelerator + "`: the key has no name");
  std::string trigger;
  // The table's order is the output's order: ControlMask | Mod1Mask with keysym v gives
  // "CTRL+ALT+v". Mask bits outside the table are dropped.
  const struct {
    unsigned int mask;
    const char* name;
  } modifiers[] = {{ShiftMask, "SHIFT"}, {ControlMask, "CTRL"}, {Mod1Mask, "ALT"}, {Mod4Mask, "LOGO"}};
  for (const auto& modifier : modifiers) {
    if (parsed.modifiers & modifier.mask) trigger += std::string(modifier.name) + "+";
  }
  return trigger + key;
}

bool describes_accelerator(const std::string& description, const std::string& accelerator) {
  const auto asked = parse_accelerator(accelerator);
  if (!asked) return false;
  // Identical trigger text matches at once, whether or not the parser can read that form.
  if (const auto trigger = portal_trigger(accelerator); trigger && *trigger == description) return true;
  const auto described = parse_accelerator(description);
  return described && described->modifiers == asked->modifiers && described->keysym == asked->keysym;
}

}  // namespace dictation
