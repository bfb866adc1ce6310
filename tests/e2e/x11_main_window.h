// Finds a program's main window on the X display, for the test helpers that act on it.
#pragma once
#include <X11/Xlib.h>

// The first top-level window whose WM_CLASS name is `name` that takes close requests, is larger than
// a helper window and, when `title` is not NULL, carries that title; 0 when there is none.
Window find_main_window(Display* display, const char* name, const char* title);
