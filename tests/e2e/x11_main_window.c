/*
 * Searches the direct children of the root window for one that matches by class name, close
 * protocol, optional title and size. XQueryTree lists them from the bottom of the stacking order,
 * so the lowest match wins.
 */
#include "x11_main_window.h"

#include <string.h>

#include <X11/Xutil.h>

static int has_delete_protocol(Display* display, Window window) {
  Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* protocols = NULL;
  int count = 0;
  int found = 0;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) found |= protocols[i] == delete_atom;
    XFree(protocols);
  }
  return found;
}

/* A NULL title accepts any window; with a title given, a window that has no name fails. */
static int has_title(Display* display, Window window, const char* title) {
  if (!title) return 1;
  char* name = NULL;
  int same = XFetchName(display, window, &name) && name && strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

Window find_main_window(Display* display, const char* name, const char* title) {
  Window root = DefaultRootWindow(display), parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint = {0};
    /* A window without a class hint has allocated nothing, so skipping the frees below is right. */
    if (!XGetClassHint(display, children[i], &hint)) continue;
    XWindowAttributes attributes;
    /* Both sides must exceed 100 pixels: 101 by 101 passes, 100 by 600 does not. */
    if (hint.res_name && strcmp(hint.res_name, name) == 0 && has_delete_protocol(display, children[i]) &&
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
