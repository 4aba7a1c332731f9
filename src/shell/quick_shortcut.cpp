#include "shell/quick_shortcut.h"

#include <keybinder.h>

#include <cstdio>

namespace pindor::shell {
namespace {

void on_shortcut(const char*, void* data) {
  static_cast<GtkShell*>(data)->toggle_quick_window(keybinder_get_current_event_time());
}

}  // namespace

void init_global_shortcuts() { keybinder_init(); }

void setup_quick_shortcut(GtkShell& shell) {
  if (!keybinder_supported()) {
    std::fputs("Pindor: quick search shortcut unavailable: global shortcuts need an X11 session\n",
               stderr);
    return;
  }
  // Windows raised by a command use the time of the last shortcut press, so the window
  // manager lets them take the focus.
  shell.set_event_time_source([] { return keybinder_get_current_event_time(); });
  if (!keybinder_bind(kQuickShortcut, &on_shortcut, &shell)) {
    std::fputs(
        "Pindor: quick search shortcut unavailable: Ctrl+Shift+Space is already taken or "
        "cannot be grabbed\n",
        stderr);
  }
}

void remove_quick_shortcut() { keybinder_unbind_all(kQuickShortcut); }

}  // namespace pindor::shell
