// Synthetic key presses through XTest, kept apart from the tests because X11's headers define
// macros (Status, None) that clash with ordinary names.
#if PINDOR_HAVE_XTEST
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace pindor::shell {
namespace {

void press_quick_shortcut_impl() {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const KeyCode ctrl = XKeysymToKeycode(x, XK_Control_L);
  const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
  const KeyCode space = XKeysymToKeycode(x, XK_space);
  XTestFakeKeyEvent(x, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(x, shift, True, CurrentTime);
  XTestFakeKeyEvent(x, space, True, CurrentTime);
  XTestFakeKeyEvent(x, space, False, CurrentTime);
  XTestFakeKeyEvent(x, shift, False, CurrentTime);
  XTestFakeKeyEvent(x, ctrl, False, CurrentTime);
  XFlush(x);
}

}  // namespace

void press_quick_shortcut() { press_quick_shortcut_impl(); }

}  // namespace pindor::shell
#endif
