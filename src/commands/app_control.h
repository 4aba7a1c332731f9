// AppControl: what the commands need of the running application besides its state — the
// windows and the configuration. The window shell implements it; tests use a recording fake,
// so the command table needs no display.
//
// Thread safety: called on the main thread only (the commands that use it are synchronous).
#pragma once

#include <filesystem>
#include <optional>

namespace pindor {

class AppControl {
 public:
  virtual ~AppControl() = default;

  // Restores, shows and focuses the window "main", then hides "quick"; a missing window is
  // skipped.
  virtual void show_main_window() = 0;
  // Hides the window "quick" when it exists.
  virtual void hide_quick_window() = 0;
  // True when the built-in configuration has an update section.
  virtual bool updates_enabled() const = 0;
  // The application data folder (holds the database and the stash); none when there is no
  // home folder.
  virtual std::optional<std::filesystem::path> app_data_folder() const = 0;
};

}  // namespace pindor
