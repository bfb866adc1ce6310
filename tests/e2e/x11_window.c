// Test helper: finds the program's main window on the X display by its WM_CLASS name and either
// sends it a window manager's close request (WM_DELETE_WINDOW) or prints its map state.
//   x11-window close <wm-class-name> [title]  -> exit 0 when a request was sent
//   x11-window state <wm-class-name> [title]  -> prints "viewable", "unmapped" or "missing"
// Without a title the first large window of the name is meant (the main window).
#include <stdio.h>
#include <string.h>

#include <X11/Xlib.h>

#include "x11_main_window.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "state") != 0)) {
    fprintf(stderr, "usage: x11-window close|state <wm-class-name> [title]\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x11-window: cannot open the display\n");
    return 2;
  }
  Window window = find_main_window(display, argv[2], argc == 4 ? argv[3] : NULL);
  int status = 0;
  if (strcmp(argv[1], "state") == 0) {
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display, window, &attributes)) {
      puts("missing");
    } else {
      puts(attributes.map_state == IsViewable ? "viewable" : "unmapped");
    }
  } else if (!window) {
    fprintf(stderr, "x11-window: no window named %s\n", argv[2]);
    status = 1;
  } else {
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return status;
}
