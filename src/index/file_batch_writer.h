// Writes the changed files an index pass found, in batches of one transaction each, and
// removes the rows of files that vanished.
//
// A batch is written through one multi-row upsert statement (the same columns, conflict
// clause and triggers as the single-row upsert, so the stored result is identical): the
// full-text index's cost follows the number of statements that fire its triggers, and one
// statement per batch instead of one per file more than halves the time of a first pass.
// If that statement fails, the batch is written again row by row so that the failing file
// gets a message of its own.
//
// Every transaction first checks that its scan root still exists, so a pass that outlives
// its root's removal writes nothing for it. It takes the write lock before that read
// ("BEGIN IMMEDIATE"): a deferred transaction that reads first cannot write after another
// connection has committed in between, and fails at once instead of waiting for the busy
// timeout. A transaction that still finds the database locked past the timeout is tried
// once more whole, then reported with the number of files it held.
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
  // when a transaction could not begin or commit, and "Could not write {n} files: {error}"
  // or "Could not remove {n} vanished files: {error}" when the database stayed locked.
  using ErrorSink = std::function<void(std::string message)>;

  FileBatchWriter(Database& db, std::string_view source_root, ErrorSink errors);

  // Queues a file; `metadata` is what change detection read (none when it could not be
  // read: it is read again when written, and its failure reported then).
  void add(const std::string& path, std::optional<platform::FileMetadata> metadata);
  // Queues a row already computed with make_file_row.
  void add(FileRow row);
  size_t size() const { return queued_.size(); }

  enum class Outcome { kDone, kRootRemoved };
  // Writes the queued files in one transaction and empties the queue.
  Outcome write();
  // Deletes the rows of these paths in one transaction.
  Outcome remove_paths(const std::vector<std::string_view>& paths);

 private:
  struct Queued {
    std::string path;
    std::optional<FileRow> row;  // none: read the metadata when writing
  };

  // How one transaction ended; kBusy: locked past the busy timeout, rolled back unreported.
  enum class Step { kOk, kRootRemoved, kFailed, kBusy };

  // BEGIN IMMEDIATE, then the root check; anything but kOk leaves no transaction open.
  // Begins the batch's transaction into `transaction` when the root is still listed.
  Step begin(std::optional<Transaction>& transaction);
  Step commit(Transaction& transaction);
  Step write_rows(const std::vector<FileRow>& rows);
  Step write_set(const std::vector<FileRow>& rows);
  Step delete_rows(const std::vector<std::string_view>& paths);

  Database& db_;
  std::string root_;
  ErrorSink errors_;
  std::vector<Queued> queued_;
};

}  // namespace pindor
