// Writes file rows in batches of one transaction each and removes rows, for index passes (the
// changed files a walk found, the rows of files that vanished) and for the folder watcher's
// deliveries (the files it was told of, the rows of paths that are gone and of every row below
// them).
//
// A batch is written through one multi-row upsert statement (the same columns, conflict
// clause and triggers as the single-row upsert, so the stored result is identical): the
// full-text index's cost follows the number of statements that fire its triggers, and one
// statement per batch instead of one per file more than halves the time of a first pass.
// If that statement fails, the batch is written again row by row so that the failing file
// gets a message of its own.
//
// Removing rows, of vanished files (remove_paths) or of folders (remove_trees), deletes at
// most one batch's worth of rows per transaction as well, with one statement per batch for the
// same reason as the upsert (one statement per vanished file took seven times as long).
//
// Before each transaction the writer gives way to other writers (core/write_turns.h): waiting
// writers of this process go first, and after every 1.5 s or so of holding the write lock it
// leaves the lock free long enough for a writer of another process to get in. So a large write
// or deletion keeps nobody waiting for more than about one batch, or about 1.5 s.
//
// Every transaction first checks that its scan root still exists, so a pass that outlives
// its root's removal writes nothing for it. It takes the write lock before that read
// ("BEGIN IMMEDIATE"): a deferred transaction that reads first cannot write after another
// connection has committed in between, and fails at once instead of waiting for the busy
// timeout. A transaction that still finds the database locked past the timeout is tried
// once more whole, then reported with the number of files it held (for a removal, the
// number of paths it had left: the removal ends there).
//
// Thread safety: one writer, one thread, one connection.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_upsert.h"
#include "core/transaction.h"
#include "platform/file_metadata.h"

namespace pindor {

class FileBatchWriter {
 public:
  // Receives "{path}: {error}" for a file that could not be written, the database's text
  // when a transaction could not begin or commit or a folder's rows could not be deleted,
  // and "Could not write {n} files: {error}", "Could not remove {n} vanished files: {error}"
  // or "Could not remove the files of {n} paths: {error}" when the database stayed locked.
  using ErrorSink = std::function<void(std::string message)>;

  FileBatchWriter(Database& db, std::string_view source_root, ErrorSink errors);

  // Queues a file; `metadata` is what change detection read (none when it could not be
  // read: it is read again when written, and its failure reported then).
  void add(const std::string& path, std::optional<platform::FileMetadata> metadata);
  // Queues a row already computed with make_file_row.
  void add(FileRow row);
  size_t size() const { return queued_.size(); }

  // kDropped: the batch was not stored (the database stayed locked, or its transaction could
  // not begin or commit); the error sink has its message.
  enum class Outcome { kDone, kRootRemoved, kDropped };
  // Writes the queued files in one transaction and empties the queue.
  Outcome write();
  // Deletes the rows of these paths, at most kPassBatchSize per transaction.
  Outcome remove_paths(const std::vector<std::string_view>& paths);
  // Deletes the row of each path and every row below it, at most kPassBatchSize rows per
  // transaction.
  Outcome remove_trees(const std::vector<std::string>& paths);

  // Rows stored by write() so far (a file whose row failed is not counted).
  size_t rows_written() const { return rows_written_; }
  // Rows deleted by remove_paths() and remove_trees() so far.
  size_t rows_removed() const { return rows_removed_; }

 private:
  struct Queued {
    std::string path;
    std::optional<FileRow> row;  // none: read the metadata when writing
  };

  // How one transaction ended; kBusy: locked past the busy timeout, rolled back unreported.
  enum class Step { kOk, kRootRemoved, kFailed, kBusy };
  static Outcome outcome(Step step);

  // BEGIN IMMEDIATE, then the root check; anything but kOk leaves no transaction open.
  // Begins the batch's transaction into `transaction` when the root is still listed.
  Step begin(std::optional<Transaction>& transaction);
  Step commit(Transaction& transaction);
  Step write_rows(const std::vector<FileRow>& rows, size_t& stored);
  Step write_set(const std::vector<FileRow>& rows);
  // Deletes the rows of paths[from, end) with one statement, counting them into `deleted`.
  Step delete_set(const std::vector<std::string_view>& paths, size_t from, size_t end,
                  size_t& deleted);
  // Deletes the rows of paths[next] on, up to kPassBatchSize paths, in one transaction;
  // advances `next` past them and adds the rows deleted to `removed`. If the one statement
  // fails they are deleted again one by one: a path that cannot be is reported unless
  // `reported` says one was already, and the others go on.
  Step delete_rows(const std::vector<std::string_view>& paths, size_t& next, size_t& removed,
                   bool& reported);
  // Deletes from paths[next] on, up to kPassBatchSize rows, in one transaction; advances
  // `next` past the paths it finished and adds the rows it deleted to `removed`.
  Step delete_trees(const std::vector<std::string>& paths, size_t& next, size_t& removed);
  // Calls remove_batch(next), one transaction of one of the two above, until all `count`
  // paths are done. A batch found locked is tried once more whole; one still locked ends the
  // removal, reported by locked_message(paths left).
  template <typename RemoveBatch, typename LockedMessage>
  Outcome remove_in_batches(size_t count, RemoveBatch remove_batch, LockedMessage locked_message);

  Database& db_;
  std::string root_;
  ErrorSink errors_;
  std::vector<Queued> queued_;
  size_t rows_written_ = 0;
  size_t rows_removed_ = 0;
};

}  // namespace pindor
