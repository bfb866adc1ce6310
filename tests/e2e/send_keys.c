// Test helper: presses keys through the XTEST extension, as a user's keyboard would, so that they
// take the window's own road (WebDriver's key actions go straight to the page instead).
//   send-keys [--focus <wm-class-name>] <step>...
// A step is a chord of key names joined by "+" ("ctrl+2", "ctrl+shift+c", "ctrl+comma"): its keys
// are pressed in order and released in reverse. "down:<chord>" only presses, "up:<chord>" only
// releases, for a shortcut that is held. Names are X key names ("n", "2", "comma", "Escape", "F5")
// or ctrl, shift, alt and super; a single character such as "," names its key too. With --focus,
// the program's main window gets the input focus first. Exits 2 on a name without a key.
#include <stdio.h>
#include <string.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "x11_main_window.h"

enum { MAX_CHORD_KEYS = 8 };

struct Alias {
  const char* name;
  const char* keysym;
};

static const struct Alias aliases[] = {
    {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"},      {"super", "Super_L"}, {",", "comma"},
    {".", "period"},       {"-", "minus"},       {"=", "equal"},        {"/", "slash"},       {";", "semicolon"},
    {"'", "apostrophe"},   {"[", "bracketleft"}, {"]", "bracketright"}, {" ", "space"},
};

static KeyCode keycode_of(Display* display, const char* name) {
  for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i) {
    if (strcmp(name, aliases[i].name) == 0) name = aliases[i].keysym;
  }
  KeySym keysym = XStringToKeysym(name);
  return keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
}

// Splits `chord` at "+" into key codes; returns how many, or -1 after naming the key it cannot find.
static int parse_chord(Display* display, const char* chord, KeyCode* codes) {
  char text[256];
  snprintf(text, sizeof text, "%s", chord);
  int count = 0;
  for (char *saved = NULL, *part = strtok_r(text, "+", &saved); part; part = strtok_r(NULL, "+", &saved)) {
    KeyCode code = keycode_of(display, part);
    if (!code || count == MAX_CHORD_KEYS) {
      fprintf(stderr, "send-keys: no key for \"%s\" in \"%s\"\n", part, chord);
      return -1;
    }
    codes[count++] = code;
  }
  if (count == 0) fprintf(stderr, "send-keys: an empty chord\n");
  return count == 0 ? -1 : count;
}

static int send_step(Display* display, const char* step) {
  int press = 1, release = 1;
  if (strncmp(step, "down:", 5) == 0) {
    release = 0;
    step += 5;
  } else if (strncmp(step, "up:", 3) == 0) {
    press = 0;
    step += 3;
  }
  KeyCode codes[MAX_CHORD_KEYS];
  int count = parse_chord(display, step, codes);
  if (count < 0) return 0;
  for (int i = 0; press && i < count; ++i) XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
  for (int i = count - 1; release && i >= 0; --i) XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
  return 1;
}

int main(int argc, char** argv) {
  int first = 1;
  const char* focus = NULL;
  if (argc > 2 && strcmp(argv[1], "--focus") == 0) {
    focus = argv[2];
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: send-keys [--focus <wm-class-name>] <chord>|down:<chord>|up:<chord>...\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "send-keys: cannot open the display\n");
    return 2;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "send-keys: the display has no XTEST extension\n");
    XCloseDisplay(display);
    return 2;
  }
  int status = 0;
  if (focus) {
    Window window = find_main_window(display, focus, NULL);
    if (!window) {
      fprintf(stderr, "send-keys: no window named %s\n", focus);
      status = 1;
    } else {
      XRaiseWindow(display, window);
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
  }
  for (int i = first; status == 0 && i < argc; ++i) {
    if (!send_step(display, argv[i])) status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
