#include "shell/key_hold.h"

#include <utility>

namespace pindor::shell {

KeyHold::KeyHold(GtkWidget* window) : window_(window) {
  // Cleared when the window is finalized first, so the hold leaves a gone window alone.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // Connected, not run after: the window's own handler, which passes a key on to the focused
  // web view, runs after these.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&KeyHold::on_key), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(&KeyHold::on_key), this);
}

KeyHold::~KeyHold() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  free_events();
}

void KeyHold::begin() { holding_ = true; }

void KeyHold::release() {
  holding_ = false;
  std::vector<GdkEvent*> events = std::move(events_);
  events_.clear();
  // Handed on here, within one turn of the main loop: keys that arrive later are dispatched
  // after all of these, so the page gets them in the order they were typed.
  for (GdkEvent* event : events) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void KeyHold::drop() {
  holding_ = false;
  free_events();
}

size_t KeyHold::presses() const {
  size_t count = 0;
  for (const GdkEvent* event : events_) count += event->type == GDK_KEY_PRESS;
  return count;
}

void KeyHold::free_events() {
  for (GdkEvent* event : events_) gdk_event_free(event);
  events_.clear();
}

gboolean KeyHold::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<KeyHold*>(data);
  if (!self->holding_) return FALSE;
  self->events_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

}  // namespace pindor::shell
