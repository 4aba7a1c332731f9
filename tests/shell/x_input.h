// XTest key presses and window lookup on a plain X connection, with no GTK: shared by the
// window tests (x_keys.cpp, on GTK's display) and the window benchmarks, which drive another
// process's windows from a connection of their own. Include it after every other header: X11's
// headers define macros (Status, None, Bool) that clash with ordinary names.
#pragma once

#include <X11/Xlib.h>

namespace pindor::shell {

// The top-level X window below `w` whose _NET_WM_PID is `pid` and whose title is `title`; 0
// when there is none.
Window x_find_window(Display* x, Window w, const char* title, long pid);

// Presses and releases `key`, with Control held when `ctrl` and Shift when `shift`; Shift is
// also added for keys that sit on the shifted level of their key. Does not flush.
void x_press_keysym(Display* x, KeySym key, bool ctrl, bool shift = false);

}  // namespace pindor::shell
