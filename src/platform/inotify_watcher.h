// Change notification for single folders through Linux inotify. One watch covers one folder's
// own entries; callers that want a whole tree add a watch per folder (folder_watcher.h does).
//
// Thread safety: wake() may be called from any thread; everything else belongs to one thread
// at a time (the thread that builds the watches, then the one worker that reads events).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace pindor::platform {

struct FolderEvent {
  enum class Kind {
    kAppeared,    // an entry was created or moved in
    kChanged,     // an entry was written or had its attributes changed
    kRemoved,     // an entry was deleted or moved away
    kFolderGone,  // the watched folder itself was deleted or moved
  };
  std::string path;  // the watched folder joined with the entry's name, or the folder itself
  Kind kind = Kind::kChanged;
  bool is_folder = false;
};

struct FolderEvents {
  std::vector<FolderEvent> events;
  // The kernel dropped events: anything may have changed.
  bool overflowed = false;
};

class InotifyWatcher {
 public:
  static Result<std::unique_ptr<InotifyWatcher>> create();
  ~InotifyWatcher();
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // Watches the entries of one folder (links are not followed). `error_number` receives
  // errno on failure (ENOSPC: the per-user watch limit is reached).
  Status add_folder(const std::string& path, int* error_number = nullptr);
  // Stops watching `path` and every watched folder below it.
  void remove_tree(const std::string& path);
  size_t watch_count() const { return paths_.size(); }

  // Waits for events until `timeout` (none: no limit) or wake(), then returns what arrived.
  Result<FolderEvents> read(std::optional<std::chrono::milliseconds> timeout);
  // Ends a read() in progress, or the next one, early.
  void wake();

 private:
  InotifyWatcher(int inotify_fd, int wake_fd) : inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}
  void decode(const char* buffer, size_t length, FolderEvents& out);

  int inotify_fd_;
  int wake_fd_;
  std::unordered_map<int, std::string> paths_;  // watch descriptor -> folder path
};

}  // namespace pindor::platform
