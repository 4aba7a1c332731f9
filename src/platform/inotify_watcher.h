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
#include "platform/file_metadata.h"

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

  bool operator==(const FolderEvent&) const = default;
};

struct FolderEvents {
  std::vector<FolderEvent> events;
  // The kernel dropped events: anything may have changed.
  bool overflowed = false;
};

// Turns the records of inotify reads into FolderEvents, against the folder of each watch.
// It holds the watch-to-folder map and keeps it current in the order of the records: a
// folder's move from one watched folder to another (an IN_MOVED_FROM followed by the
// IN_MOVED_TO of the same cookie) renames every watched path below it at that point, so that
// the records after it are read under the new path; a folder moved away with no such partner
// loses its watches and those below it. A folder's IN_MOVED_FROM that ends a buffer is held
// until the next buffer (or finish()) shows whether its partner follows.
//
// Thread safety: one thread at a time.
class InotifyDecoder {
 public:
  // Adding a folder again (after it moved) yields its old descriptor: the new path is kept.
  void add(int wd, std::string folder) { paths_[wd] = std::move(folder); }
  size_t size() const { return paths_.size(); }
  // Forgets `folder` and every watched folder below it; returns their descriptors.
  std::vector<int> remove_tree(const std::string& folder);

  // Decodes one buffer of whole inotify_event records.
  void decode(const char* buffer, size_t length, FolderEvents& out);
  // A folder's IN_MOVED_FROM ended the last buffer and waits for its partner.
  bool holds_move() const { return held_.has_value(); }
  // The held IN_MOVED_FROM, if any, has no partner.
  void finish(FolderEvents& out);
  // Descriptors whose folders were moved away unpaired since the last call: the caller stops
  // watching them.
  std::vector<int> take_dropped();

 private:
  struct HeldMove {
    std::string path;
    uint32_t cookie = 0;
  };
  void move_away(const std::string& path, FolderEvents& out);
  void rename_tree(const std::string& from, const std::string& to);

  std::unordered_map<int, std::string> paths_;  // watch descriptor -> folder path
  std::optional<HeldMove> held_;
  std::vector<int> dropped_;
};

class InotifyWatcher {
 public:
  static Result<std::unique_ptr<InotifyWatcher>> create();
  ~InotifyWatcher();
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // Watches the entries of one folder; `path` itself may be a link to a folder only with
  // FollowLinks::kYes (a scan root may be one). `error_number` receives errno on failure
  // (ENOSPC: the per-user watch limit is reached).
  Status add_folder(const std::string& path, int* error_number = nullptr,
                    FollowLinks link = FollowLinks::kNo);
  // Stops watching `path` and every watched folder below it.
  void remove_tree(const std::string& path);
  size_t watch_count() const { return decoder_.size(); }

  // Waits for events until `timeout` (none: no limit) or wake(), then returns what arrived.
  // A folder moved out of the watched folders stops being watched, with every folder below
  // it; one renamed among them stays watched under its new path (reported as its old path
  // removed and its new one appeared). A folder's move that ends what the kernel had queued
  // waits a moment for its partner record before it counts as a move away.
  Result<FolderEvents> read(std::optional<std::chrono::milliseconds> timeout);
  // Ends a read() in progress, or the next one, early.
  void wake();

 private:
  InotifyWatcher(int inotify_fd, int wake_fd) : inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}

  int inotify_fd_;
  int wake_fd_;
  InotifyDecoder decoder_;
};

}  // namespace pindor::platform
