/**
 * The dictation shortcut a new installation starts with. Control+V would be a
 * system-wide grab of paste on Linux, taking paste from every program, so the
 * default adds Alt.
 */
export const DEFAULT_DICTATION_SHORTCUT = "Control+Alt+V";

/** The default of older versions, which stored settings migrate away from. */
export const EARLIER_DEFAULT_SHORTCUT = "CommandOrControl+Shift+V";
