// The folder watcher: keeps the `files` table current between index passes. It watches every
// folder of the scan roots that the skip rules let in (one inotify watch per folder, new
// folders watched as they appear), merges the changes of each path until the path has been
// quiet for the debounce interval, and applies the due paths together as one delivery, in
// transactions of at most kPassBatchSize rows each, so that other writers (a pass, the MCP
// server, organizing commands) wait no longer than one batch. A delivery that could not be
// stored is tried once more, then left to a full pass.
//
// Ownership: the watcher owns its worker thread. Destroying it stops the worker, which first
// applies the changes it has read (the read it was in included) and those still queued in the
// kernel, and joins it.
//
// Thread safety: create and destroy from one thread; the batch handler runs on the worker.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "index/delivery_writer.h"
#include "index/event_emitter.h"

namespace pindor {

inline constexpr std::chrono::milliseconds kWatchDebounce{1500};

// How long a path must be quiet before its changes are applied, and the clock that measures
// it; tests pass a short debounce so that they wait for nothing longer.
struct WatchTiming {
  std::chrono::milliseconds debounce = kWatchDebounce;
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

struct WatchSettings {
  std::filesystem::path db_path;
  // Scan-root paths, oldest first: a path below several roots belongs to the first.
  std::vector<std::string> roots;
  EventEmitter emitter;
  // Called when changes may have been missed (the kernel's queue overflowed, a folder could
  // not be watched, or a batch could not be stored twice), so that a full pass repairs the
  // table.
  std::function<void()> request_pass;
  WatchTiming timing;
  // Watches this watcher may hold at most (0: as many as the kernel grants); a folder beyond
  // it is handled like one refused by the kernel's per-user limit.
  size_t max_watches = 0;
};

class FolderWatcher {
 public:
  // Builds the watches of every root and starts the worker. Fails only when change
  // notification is unavailable altogether; a root that cannot be watched is reported on
  // standard error and the others are watched.
  static Result<std::unique_ptr<FolderWatcher>> create(WatchSettings settings);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  struct State;

 private:
  explicit FolderWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Applies one delivery of changed paths to the table. An existing file is written and the
// rows below it (of a folder it replaced) removed; an existing folder is walked (up to
// kWatchWalkLimit entries), its files written and the rows below it that the walk did not
// reach removed (a walk cut at the limit removes nothing and hands the folder to a pass); a
// vanished path loses its row and every row below it. A file the walk lists but cannot read,
// and a path whose metadata fails for another reason than being gone, keep their rows. Only
// rows recorded under a root that holds the folder are removed, and none within another scan
// root inside it, which keeps its rows as a root does in a pass. A path that is a scan root is
// handled as that root: entered through a link too, and one that is no folder now, or cannot
// be listed, keeps its rows. Any other path belongs to the first root, oldest first, that
// holds it with only folders the rules let in between. Rows are written and deleted in
// transactions of at most kPassBatchSize rows, each checking first that its scan root is still
// listed (a root removed meanwhile gets nothing more). Paths outside the roots, below refused
// folders of every root that holds them, of temporary files (files only: folders so named are
// walked, as in a pass), or that are not valid UTF-8 are ignored. Sends "index-updated" when
// rows changed. Fails when the connection could not be opened or a batch was dropped (the
// database stayed locked, or a transaction could not begin or commit), having stored the
// batches before it; a single file's failure is not one.
Status handle_event(const std::filesystem::path& db_path, const std::vector<std::string>& roots,
                    const std::vector<std::string>& paths, const EventEmitter& emitter,
                    const DeliveryHooks& hooks = {});

}  // namespace pindor
