// Synthetic key presses through XTest, and what other X clients do to our windows and keys,
// kept apart from the tests because X11's headers define macros (Status, None) that clash with
// ordinary names.
#if PINDOR_HAVE_XTEST
#include "shell/x_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string_view>

#include "shell/x_input.h"

namespace pindor::shell {
namespace {

// Holds Control and Shift down, taps Space, then lets go in reverse order, so the server sees both
// modifiers down for the whole Space press. XFlush sends the queued fake events but does not wait
// for the server to handle them.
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

void deliver_x_events() {
  // XSync is a round trip, so the server has handled everything sent before it. Passing FALSE
  // keeps g_main_context_iteration from blocking, and the loop ends on the first pass with no
  // source ready.
  XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void move_window_from_outside(GtkWindow* window, int x, int y) {
  // A connection of its own, as the window manager or another program would move it.
  Display* other = XOpenDisplay(nullptr);
  if (!other) return;
  XMoveWindow(other, gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))), x, y);
  // XSync rather than a flush, so the server has applied the move before this returns; GTK's
  // connection still has to read the resulting events.
  XSync(other, False);
  XCloseDisplay(other);
}

// Grabs Ctrl+Shift+Space on the root window from a separate connection, so another client holds
// the shortcut. The grab lasts as long as that connection, whose Display is returned as the opaque
// holder. Returns nullptr when no connection opens.
void* hold_quick_shortcut_elsewhere() {
  Display* other = XOpenDisplay(nullptr);
  if (!other) return nullptr;
  XGrabKey(other, XKeysymToKeycode(other, XK_space), ControlMask | ShiftMask,
           DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  // Waits until the server has handled the grab request before the caller goes on.
  XSync(other, False);
  return other;
}

void release_quick_shortcut_elsewhere(void* holder) {
  // Closing the connection also drops its grab.
  if (holder) XCloseDisplay(static_cast<Display*>(holder));
}

void click_at(int x_root, int y_root) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Screen -1 is the pointer's current screen; the pointer moves there before button 1 goes down
  // and up.
  XTestFakeMotionEvent(x, -1, x_root, y_root, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XFlush(x);
}

void type_text(std::string_view text) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Printable ASCII characters are their own keysyms.
  for (const char c : text)
    x_press_keysym(x, static_cast<KeySym>(static_cast<unsigned char>(c)), false);
  XFlush(x);
}

void type_text_from_elsewhere(std::string_view text) {
  Display* other = XOpenDisplay(nullptr);
  if (!other) return;
  for (const char c : text)
    x_press_keysym(other, static_cast<KeySym>(static_cast<unsigned char>(c)), false);
  // XSync before closing, so the server has handled every key event before this returns.
  XSync(other, False);
  XCloseDisplay(other);
}

void focus_window(GtkWindow* window) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  // An unrealized window has no GdkWindow; nothing happens then.
  if (!w) return;
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XRaiseWindow(x, gdk_x11_window_get_xid(w));
  // RevertToParent: if this window becomes unviewable, the focus falls back to its parent.
  XSetInputFocus(x, gdk_x11_window_get_xid(w), RevertToParent, CurrentTime);
  XFlush(x);
}

void press_key(const char* key, bool ctrl) {
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  x_press_keysym(x, XStringToKeysym(key), ctrl);
  XFlush(x);
}

bool ask_window_to_close(const char* title, long pid) {
  GdkDisplay* display = gdk_display_get_default();
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Windows of other clients can vanish while the tree is walked; such errors are expected.
  gdk_x11_display_error_trap_push(display);
  const Window w = x_find_window(x, DefaultRootWindow(x), title, pid);
  // No window matched the title and PID; the trap is popped here so it is never left pushed.
  if (!w) {
    gdk_x11_display_error_trap_pop_ignored(display);
    return false;
  }
  XEvent event;
  // Zeroed first so the fields left unset, data.l[2..4] among them, go out as 0.
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // This is the window-manager close request: a WM_PROTOCOLS message carrying the WM_DELETE_WINDOW
  // atom. It goes to the window itself with an empty event mask, so only the client that created
  // the window receives it.
  XSendEvent(x, w, False, NoEventMask, &event);
  XFlush(x);
  gdk_x11_display_error_trap_pop_ignored(display);
  // True means a matching window was found and the request was sent, not that it closed.
  return true;
}

}  // namespace pindor::shell
#endif
