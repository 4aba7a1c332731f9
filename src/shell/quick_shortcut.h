// The global quick-search shortcut, Ctrl+Shift+Space, registered through keybinder (X11). Its
// press toggles the window "quick" with the key event's time; a release does nothing.
//
// Thread safety: main thread only.
#pragma once

#include "shell/gtk_shell.h"

namespace pindor::shell {

inline constexpr const char* kQuickShortcut = "<Ctrl><Shift>space";

// Prepares global shortcuts, after GTK is initialised and before set-up. Only the first call
// of a process does anything, so every window of it may call it.
void init_global_shortcuts();

// Registers the shortcut. A failure (no X11 session, the key taken) is reported on standard
// error as "Pindor: quick search shortcut unavailable: {}" and is never fatal.
void setup_quick_shortcut(GtkShell& shell);

}  // namespace pindor::shell
