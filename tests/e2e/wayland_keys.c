// Test helper: presses keys in a KWin Wayland session through its fake-input protocol
// (org_kde_kwin_fake_input), as a keyboard would, so the compositor's global shortcuts see them.
// KWin offers that protocol only to a program whose desktop entry names it in
// X-KDE-Wayland-Interfaces, found by the program's path.
//   wayland-keys
// Connects to $WAYLAND_DISPLAY and says "ready" once the compositor has offered the protocol, or
// says why not on standard error and exits 1. Then reads lines from standard input: "down <chord>"
// presses the chord's keys in order, "up <chord>" releases them in reverse; each line is answered
// with "ok" once the compositor has taken it, or "error <reason>". A chord is key names joined by
// "+": ctrl, alt, shift, super, a letter, a digit, f1 to f12, space, escape. Keys still held when
// standard input closes are released.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <linux/input-event-codes.h>

#include "fake-input-client-protocol.h"
#include <wayland-client.h>

enum { MAX_CHORD_KEYS = 8, MAX_HELD = 16 };

static struct org_kde_kwin_fake_input* fake_input;
static unsigned int held[MAX_HELD];
static int held_count;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
  (void)data;
  // keyboard_key came with version 4.
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
  }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static unsigned int key_code(const char* name) {
  static const struct {
    const char* name;
    unsigned int code;
  } named[] = {
      {"ctrl", KEY_LEFTCTRL},  {"alt", KEY_LEFTALT}, {"shift", KEY_LEFTSHIFT},
      {"super", KEY_LEFTMETA}, {"space", KEY_SPACE}, {"escape", KEY_ESC},
  };
  for (size_t i = 0; i < sizeof named / sizeof named[0]; ++i) {
    if (strcmp(name, named[i].name) == 0) return named[i].code;
  }
  // The rows of the keyboard, in the order of their codes.
  static const struct {
    const char* keys;
    unsigned int first;
  } rows[] = {{"1234567890", KEY_1}, {"qwertyuiop", KEY_Q}, {"asdfghjkl", KEY_A}, {"zxcvbnm", KEY_Z}};
  if (strlen(name) == 1) {
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
      const char* found = strchr(rows[i].keys, tolower((unsigned char)name[0]));
      if (found != NULL) return rows[i].first + (unsigned int)(found - rows[i].keys);
    }
  }
  int function = 0;
  if ((name[0] == 'f' || name[0] == 'F') && sscanf(name + 1, "%d", &function) == 1 && function >= 1 && function <= 12) {
    return function <= 10 ? KEY_F1 + (unsigned int)function - 1 : KEY_F11 + (unsigned int)function - 11;
  }
  return 0;
}

static int parse_chord(char* chord, unsigned int* codes) {
  int count = 0;
  for (char *saved = NULL, *part = strtok_r(chord, "+", &saved); part; part = strtok_r(NULL, "+", &saved)) {
    const unsigned int code = key_code(part);
    if (code == 0 || count == MAX_CHORD_KEYS) {
      printf("error no key for \"%s\"\n", part);
      return -1;
    }
    codes[count++] = code;
  }
  if (count == 0) printf("error an empty chord\n");
  return count == 0 ? -1 : count;
}

static void send_key(unsigned int code, int pressed) {
  org_kde_kwin_fake_input_keyboard_key(fake_input, code,
                                       pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (pressed && held_count < MAX_HELD) {
    held[held_count++] = code;
  } else if (!pressed) {
    for (int i = 0; i < held_count; ++i) {
      if (held[i] == code) held[i] = held[--held_count];
    }
  }
}

static void handle_line(struct wl_display* display, char* line) {
  const int down = strncmp(line, "down ", 5) == 0;
  if (!down && strncmp(line, "up ", 3) != 0) {
    printf("error unknown command\n");
    return;
  }
  unsigned int codes[MAX_CHORD_KEYS];
  const int count = parse_chord(line + (down ? 5 : 3), codes);
  if (count < 0) return;
  for (int i = 0; i < count; ++i) send_key(codes[down ? i : count - 1 - i], down);
  if (wl_display_roundtrip(display) < 0) {
    printf("error the compositor went away\n");
    return;
  }
  printf("ok\n");
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "wayland-keys: cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (fake_input == NULL) {
    fprintf(stderr, "wayland-keys: the compositor offers no %s (version 4) to this program\n",
            org_kde_kwin_fake_input_interface.name);
    wl_display_disconnect(display);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "wayland-keys", "end-to-end tests press keys");
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);

  char line[256];
  while (fgets(line, sizeof line, stdin) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    handle_line(display, line);
    fflush(stdout);
  }
  while (held_count > 0) send_key(held[held_count - 1], 0);
  wl_display_roundtrip(display);
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
