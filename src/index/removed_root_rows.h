// The rows left of folders that are no longer scan roots: those of a root the window has just
// removed, and those that a removal cut short by the end of the process left behind (the next
// start finds them: their source_root is no root). They go the way the other long write work
// removes rows: at most kPassBatchSize rows per transaction, giving way to other writers before
// each (core/write_turns.h), so removing 200,000 rows keeps a writer of this process waiting
// for about one batch and one of another process for about 1.5 s, not for the whole removal.
//
// A row that another scan root would record stays, recorded under that root (the one the
// watcher picks, index/recording_root.h): no pass follows a removal, so deleting it would lose
// it until the next one. A row no root would record goes, even when a root's path holds it (a
// removed root inside that root's "node_modules"): that root's watcher ignores it and its next
// pass would remove it. Rows recorded with an empty source_root belong to no root and are left
// alone.
//
// Every transaction first checks that the folder is still no root: one added again while its
// rows go keeps those left, which the pass that adding it starts checks against the disk.
//
// Thread safety: one connection, used by the calling thread alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

// The source roots of rows that are not scan roots (the empty one aside), in text order.
Result<std::vector<std::string>> removed_roots_with_rows(Database& db);

class RemovedRootRows {
 public:
  // Receives the folder and "Could not remove the files of {folder} from the index: {reason}"
  // when a batch could not be removed (the database's text as the reason: "database or disk
  // is full", or "database is locked" when it stayed locked through a second try).
  using ErrorSink = std::function<void(const std::string& root, std::string message)>;
  // Asked before each batch; true ends the removal there.
  using StopCheck = std::function<bool()>;

  RemovedRootRows(Database& db, ErrorSink errors, StopCheck stop)
      : db_(db), errors_(std::move(errors)), stop_(std::move(stop)) {}

  // kDone: no row of `root` is left. kAddedAgain: `root` is a scan root again; its remaining
  // rows stay. kStopped: the stop check said so. kFailed: a batch could not be removed (the
  // error sink has its message); the rows left stay for another try.
  enum class Outcome { kDone, kAddedAgain, kStopped, kFailed };
  Outcome remove(const std::string& root);

  // Rows deleted and rows moved to a covering root, over every call.
  size_t rows_removed() const { return rows_removed_; }
  size_t rows_moved() const { return rows_moved_; }

 private:
  // One batch in one transaction: kMore while rows of `root` may be left.
  enum class Step { kMore, kLast, kAddedAgain, kFailed, kBusy };
  Step remove_batch(const std::string& root);
  // Keeps the database's message as the reason; kBusy when the database was locked.
  Step failed();

  Database& db_;
  ErrorSink errors_;
  StopCheck stop_;
  size_t rows_removed_ = 0;
  size_t rows_moved_ = 0;
  std::string reason_;  // of the latest failed batch
};

}  // namespace pindor
