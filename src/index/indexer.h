// The indexer: full index passes over every scan root on a thread of their own, the progress
// record IndexStatus with its events, the folder watcher that keeps the index current
// between passes, and the removal of the rows of folders that are no longer scan roots.
//
// Ownership: an Indexer owns its shared state; the pass thread, the removal thread and the
// watcher's worker thread use it only while the Indexer lives. Destroying the Indexer stops a
// running pass early (its vanished-row removal is skipped, so nothing is lost) and a running
// removal after its current batch (the next start removes the rest), and joins the threads.
//
// Thread safety: every member function may be called from any thread at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/json_record.h"
#include "index/event_emitter.h"
#include "index/folder_watcher.h"

namespace pindor {

struct IndexStatus {
  bool indexing = false;
  // Regular files counted by the current (or last) pass.
  uint64_t checked_files = 0;
  // The scan root being walked; none when no pass is working.
  std::optional<std::string> current_folder;
  // When the last pass finished its walk over all roots (Unix seconds).
  std::optional<int64_t> last_completed_at;
  // Messages of the current pass, oldest first, at most kMaxIndexErrors.
  std::vector<std::string> errors;

  bool operator==(const IndexStatus&) const = default;
};

inline constexpr size_t kMaxIndexErrors = 20;
// Regular files one pass considers at most.
inline constexpr uint64_t kPassFileLimit = 750'000;
// Changed files written per transaction.
inline constexpr size_t kPassBatchSize = 500;
// A removal of rows that failed (a full disk, a database locked through two tries) is tried
// again after this long, for as long as its folder is still no root.
inline constexpr std::chrono::milliseconds kRemovalRetry{5'000};

// The "index_status" reply: keys in declaration order.
OrderedJson to_json(const IndexStatus& status);
// The "index-status" payload: the same values, keys sorted.
Json to_event_payload(const IndexStatus& status);

// Scan-root paths, oldest root first.
Result<std::vector<std::string>> load_roots(Database& db);

class Indexer {
 public:
  struct Inner;

  // `watch_timing` is handed to every folder watcher that rewatch() builds; `removal_retry`
  // is the pause before a failed removal of rows is tried again.
  Indexer(std::filesystem::path db_path, EventEmitter emitter, WatchTiming watch_timing = {},
          std::chrono::milliseconds removal_retry = kRemovalRetry);
  ~Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  // Requests a full pass and returns at once. Requests made while a pass runs lead to
  // exactly one more pass after it.
  void reindex();

  // Removes, on a thread of its own, the rows of folders that are no longer scan roots
  // (index/removed_root_rows.h), and returns at once; "index-updated" follows when a folder's
  // rows have all gone. Requests made while a removal runs lead to one more after it. A
  // removal that fails is reported once in the status ("Could not remove the files of
  // {folder} from the index: {reason}", with an "index-status" event) and tried again every
  // 5 s while its folder is still no root.
  void remove_rows_of_removed_roots();

  // Rebuilds the folder watcher over the current scan roots and puts it in place of the
  // previous one. Failures go to standard error; the previous watcher then stays.
  void rewatch();

  // A copy of the current status.
  IndexStatus status() const;

  // Waits until no pass thread works and no removal of rows runs or waits for its turn (a
  // failed one waiting for its next try does not count); false when `timeout` ran out first.
  // For tests, benchmarks and orderly shutdown.
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

  // How many removals of rows have run, tries again included. For tests.
  size_t removal_runs() const;

  const std::filesystem::path& db_path() const;

 private:
  std::shared_ptr<Inner> inner_;
};

// The command "index_status": the current status.
IndexStatus index_status(const Indexer& indexer);

}  // namespace pindor
