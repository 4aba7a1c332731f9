/*
 * Test helpers for driving an X11 session over the caller's Display: one walks the window tree
 * depth-first for a window matching both name and _NET_WM_PID, the other fakes a key stroke
 * through XTest, wrapped in Ctrl and Shift as needed.
 */
#if PINDOR_HAVE_XTEST
#include "shell/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>

namespace pindor::shell {

Window x_find_window(Display* x, Window w, const char* title, long pid) {
  char* name = nullptr;
  if (XFetchName(x, w, &name) && name) {
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    if (same) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
      if (XGetWindowProperty(x, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        // Xlib returns 32-bit CARDINAL data as unsigned long elements, so the first one holds the
        // pid.
        const long owner = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
        if (owner == pid) return w;
      }
    }
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(x, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  // The walk stops at the first match, and 0 means no window matched.
  for (unsigned int i = 0; i < n && !found; ++i) found = x_find_window(x, children[i], title, pid);
  if (children) XFree(children);
  return found;
}

void x_press_keysym(Display* x, KeySym key, bool ctrl, bool shift) {
  const KeyCode code = XKeysymToKeycode(x, key);
  if (code == 0) return;
  // If level 0 of the key is not the wanted keysym, Shift is added, for example for XK_exclam when
  // it shares a key with 1.
  shift = shift || XkbKeycodeToKeysym(x, code, 0, 0) != key;
  const KeyCode ctrl_code = XKeysymToKeycode(x, XK_Control_L);
  const KeyCode shift_code = XKeysymToKeycode(x, XK_Shift_L);
  if (ctrl) XTestFakeKeyEvent(x, ctrl_code, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(x, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  // Modifiers are released in the reverse order they were pressed.
  if (shift) XTestFakeKeyEvent(x, shift_code, False, CurrentTime);
  if (ctrl) XTestFakeKeyEvent(x, ctrl_code, False, CurrentTime);
}

}  // namespace pindor::shell
#endif
