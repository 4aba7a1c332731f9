// Synthetic input through XTest on the display GTK uses (x_keys.cpp), as a user would type:
// the keys reach whichever window has the X input focus.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace pindor::shell {

// Presses Ctrl+Shift+Space.
void press_quick_shortcut();
// Waits until the X server has handled every request sent so far (the key presses above among
// them) and then runs the main loop over the events that brought us, without waiting for
// more: what a key press set off in this process has happened once it returns.
void deliver_x_events();
// A left click at a point of the screen (root coordinates): press and release of button 1.
void click_at(int x_root, int y_root);
// Types printable ASCII text, one key after the other.
void type_text(std::string_view text);
// The same on an X connection of its own, as another program's input comes: the server has
// sent the keys to the window with the input focus by the time it returns, whatever this
// process has not yet sent to the server.
void type_text_from_elsewhere(std::string_view text);
// Presses the key of X keysym name `key` ("Return", "Escape", "Down"), with Control held when
// `ctrl`.
void press_key(const char* key, bool ctrl = false);

// Raises `window` and gives it the input focus now, as a window manager does when the user
// clicks it (the server's current time, so an earlier focus change cannot outrank it).
void focus_window(GtkWindow* window);

}  // namespace pindor::shell
