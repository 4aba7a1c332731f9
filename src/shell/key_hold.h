// KeyHold: the key events that reach a window while its page cannot take them yet (its
// document still loading, its field not yet focused), kept in their order and handed on to the
// window once the page is ready. Without it a page drops the keys typed before it has a
// focused field to put them in.
//
// While holding, every key press and release of the window is kept and goes no further;
// release() delivers the kept events through GTK's ordinary dispatch, as if they came now, and
// later keys pass straight through. Events kept are copies owned by the hold.
//
// Ownership: attached to one window; the hold may outlive it.
// Thread safety: main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

namespace pindor::shell {

class KeyHold {
 public:
  explicit KeyHold(GtkWidget* window);
  ~KeyHold();
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;

  // Starts keeping the window's key events.
  void begin();
  bool holding() const { return holding_; }
  // Stops keeping them and delivers those kept, in order.
  void release();
  // Stops keeping them and drops those kept (the window was hidden before its page was ready,
  // or its page cannot get ready).
  void drop();
  // The key presses kept so far.
  size_t presses() const;

 private:
  static gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer self);
  void free_events();

  GtkWidget* window_;  // null once the window is finalized
  bool holding_ = false;
  std::vector<GdkEvent*> events_;
};

}  // namespace pindor::shell
