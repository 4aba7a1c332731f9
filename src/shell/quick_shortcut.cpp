#include "shell/quick_shortcut.h"

#include <keybinder.h>

#include <cstdio>

namespace pindor::shell {
namespace {

void on_shortcut(const char*, void* data) {
  static_cast<GtkShell*>(data)->toggle_quick_window(keybinder_get_current_event_time());
}

// keybinder reports a grab that failed with a warning of its own ("Binding
// '<Ctrl><Shift>space' failed!"); the one line we print after it says what happened, so
// that warning is dropped. Every other message passes on.
void drop_binding_failure(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer) {
  if (message && g_str_has_prefix(message, "Binding '") && g_str_has_suffix(message, "' failed!")) {
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

// keybinder_bind with keybinder's own failure warning dropped; the handler is set only for
// the call.
bool bind_quietly(const char* keystring, KeybinderHandler handler, void* data) {
  const guint quiet =
      g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, &drop_binding_failure, nullptr);
  const bool bound = keybinder_bind(keystring, handler, data);
  g_log_remove_handler(nullptr, quiet);
  return bound;
}

}  // namespace

// keybinder_init opens an X connection of its own that lives as long as the process: a second
// call would open another one and leave the first behind, so only the first call does it.
void init_global_shortcuts() {
  static const bool initialised = [] {
    keybinder_init();
    return true;
  }();
  (void)initialised;
}

void setup_quick_shortcut(GtkShell& shell) {
  if (!keybinder_supported()) {
    std::fputs("Pindor: quick search shortcut unavailable: global shortcuts need an X11 session\n",
               stderr);
    return;
  }
  // Windows raised by a command use the time of the last shortcut press, so the window
  // manager lets them take the focus.
  shell.set_event_time_source([] { return keybinder_get_current_event_time(); });
  if (!bind_quietly(kQuickShortcut, &on_shortcut, &shell)) {
    std::fputs(
        "Pindor: quick search shortcut unavailable: Ctrl+Shift+Space is already taken or "
        "cannot be grabbed\n",
        stderr);
  }
}

}  // namespace pindor::shell
