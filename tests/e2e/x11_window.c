// Test helper: finds the program's main window on the X display by its WM_CLASS name and either
// sends it a window manager's close request (WM_DELETE_WINDOW) or prints its map state.
//   x11-window close <wm-class-name> [title]  -> exit 0 when a request was sent
//   x11-window state <wm-class-name> [title]  -> prints "viewable", "unmapped" or "missing"
// Without a title the first large window of the name is meant (the main window).
#include <stdio.h>
#include <string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static int has_delete_protocol(Display* display, Window window, Atom delete_atom) {
  Atom* protocols = NULL;
  int count = 0;
  int found = 0;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) found |= protocols[i] == delete_atom;
    XFree(protocols);
  }
  return found;
}

// The first top-level window of `name` that takes close requests and is larger than a helper window.
static int has_title(Display* display, Window window, const char* title) {
  if (!title) return 1;
  char* name = NULL;
  int same = XFetchName(display, window, &name) && name && strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

static Window find_main_window(Display* display, const char* name, const char* title, Atom delete_atom) {
  Window root = DefaultRootWindow(display), parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint = {0};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    XWindowAttributes attributes;
    if (hint.res_name && strcmp(hint.res_name, name) == 0 && has_delete_protocol(display, children[i], delete_atom) &&
        has_title(display, children[i], title) && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.width > 100 && attributes.height > 100) {
      found = children[i];
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (children) XFree(children);
  return found;
}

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
  Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window window = find_main_window(display, argv[2], argc == 4 ? argv[3] : NULL, delete_atom);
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
    event.xclient.data.l[0] = (long)delete_atom;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return status;
}
