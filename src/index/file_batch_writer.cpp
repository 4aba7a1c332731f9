/*
 * Stores queued file rows and removes rows for one scan root. Each batch runs in its own immediate
 * write transaction, which first gives way to other writers and then checks that the root is still
 * listed. A batch first runs as one multi-row statement. If that fails for a reason other than a
 * lock, it is redone row by row in a fresh transaction, so each file succeeds or fails on its own.
 * An attempt that found the database locked is retried once whole; a second lock drops the batch
 * with one message through the error sink, and outcome() maps the internal Step to what callers
 * see.
 */
#include "index/file_batch_writer.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/path_prefix.h"
#include "base/utf8.h"
#include "core/file_upsert.h"
#include "core/now.h"
#include "core/transaction.h"
#include "core/write_turns.h"
#include "index/batch_sql.h"
#include "index/indexer.h"

namespace pindor {
namespace {

// kUpsertFileSql with `rows` value tuples: the column list before VALUES and the conflict
// clause after the tuple are taken from the single-row statement unchanged.
std::string multi_row_upsert_sql(size_t rows) {
  // Splits the single-row upsert at VALUES and before ON CONFLICT. With rows = 2 the result is the
  // column list, then VALUES (…),(…), then the unchanged conflict clause.
  const std::string single = kUpsertFileSql;
  const auto values = single.find("VALUES");
  const auto conflict = single.find(" ON CONFLICT");
  std::string sql = single.substr(0, values) + "VALUES ";
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ",";
    // There are nine marks per tuple, matching the nine binds per row in write_set.
    sql += "(?,?,?,?,?,?,?,?,?)";
  }
  sql += single.substr(conflict);
  return sql;
}

// SQLite's own text for SQLITE_BUSY, which a rollback clears from the connection.
constexpr const char* kLockedText = "database is locked";

// A transaction that found the database locked is rolled back and tried once more whole.
template <typename Attempt>
auto once_more_if_busy(Attempt attempt) {
  auto step = attempt();
  // Only kBusy earns a second try. kOk, kFailed and kRootRemoved are returned unchanged, and a
  // second kBusy is left for the caller to report.
  return step == decltype(step)::kBusy ? attempt() : step;
}

}  // namespace

FileBatchWriter::FileBatchWriter(Database& db, std::string_view source_root, ErrorSink errors)
    : db_(db), root_(source_root), errors_(std::move(errors)) {}

void FileBatchWriter::add(const std::string& path, std::optional<platform::FileMetadata> metadata) {
  Queued queued{path, std::nullopt};
  // Without metadata the row is built later in write(), which reads the file again at that point.
  if (metadata) queued.row = make_file_row(path, *metadata, root_, now_ts());
  queued_.push_back(std::move(queued));
}

void FileBatchWriter::add(FileRow row) {
  std::string path = row.path;
  queued_.push_back(Queued{std::move(path), std::move(row)});
}

// A batch that could not be stored, unlike a file that could not, ends in kDropped.
FileBatchWriter::Outcome FileBatchWriter::outcome(Step step) {
  switch (step) {
    case Step::kOk:
      return Outcome::kDone;
    case Step::kRootRemoved:
      return Outcome::kRootRemoved;
    case Step::kFailed:
    case Step::kBusy:
      break;
  }
  // Both kFailed and kBusy end here. Callers send the lock message themselves after the retry.
  return Outcome::kDropped;
}

FileBatchWriter::Step FileBatchWriter::begin(std::optional<Transaction>& transaction) {
  // This runs before the lock is taken, so waiting writers of this process, and those of other
  // processes after a long hold, get their turn first.
  give_way_to_other_writers();
  auto begun = Transaction::begin(db_, TransactionKind::kImmediate);
  if (!begun) {
    // A lock is not reported here: the caller retries once and reports only a lasting lock.
    if (db_.busy()) return Step::kBusy;
    errors_(begun.error());
    return Step::kFailed;
  }
  // The check runs inside the immediate transaction, so no other connection can remove the root
  // between the check and this batch's writes.
  auto exists = root_exists(db_, root_);
  if (exists && *exists) {
    transaction.emplace(std::move(*begun));
    return Step::kOk;
  }
  // When the root is missing or unreadable, begun goes out of scope and rolls back. A readable
  // false gives kRootRemoved.
  const bool busy = !exists && db_.busy();
  if (!exists && !busy) errors_(exists.error());
  if (busy) return Step::kBusy;
  return exists ? Step::kRootRemoved : Step::kFailed;
}

FileBatchWriter::Step FileBatchWriter::commit(Transaction& transaction) {
  if (auto s = transaction.commit(); !s) {
    const bool busy = db_.busy();
    if (!busy) errors_(s.error());
    return busy ? Step::kBusy : Step::kFailed;
  }
  return Step::kOk;
}

FileBatchWriter::Step FileBatchWriter::write_set(const std::vector<FileRow>& rows) {
  std::optional<Statement> owned;
  // A batch of exactly kPassBatchSize rows has the same SQL every time, so it is cached; a shorter
  // last batch is prepared for this call alone.
  Statement* stmt =
      batch_statement(db_, multi_row_upsert_sql(rows.size()), rows.size() == kPassBatchSize, owned);
  if (!stmt) return Step::kFailed;
  int p = 0;
  for (const FileRow& row : rows) {
    stmt->bind(p + 1, std::string_view(row.path))
        .bind(p + 2, std::string_view(row.name))
        .bind(p + 3, std::string_view(row.extension))
        .bind(p + 4, row.size_bytes)
        .bind(p + 5, row.created_at)
        .bind(p + 6, row.modified_at)
        .bind(p + 7, row.indexed_at)
        .bind(p + 8, std::string_view(row.source_root))
        .bind(p + 9, std::string_view(row.search_tokens));
    // Parameters are numbered across tuples: row k uses 9k+1 to 9k+9, so the second row's path is
    // parameter 10.
    p += 9;
  }
  const auto s = stmt->run();
  const bool busy = !s && db_.busy();
  stmt->reset();
  if (s) return Step::kOk;
  return busy ? Step::kBusy : Step::kFailed;
}

FileBatchWriter::Step FileBatchWriter::write_rows(const std::vector<FileRow>& rows,
                                                  size_t& stored) {
  // stored counts rows in the transaction being committed; write() adds it to rows_written_ only
  // on kOk.
  stored = 0;
  {
    std::optional<Transaction> transaction;
    if (auto step = begin(transaction); step != Step::kOk) return step;
    switch (write_set(rows)) {
      case Step::kOk:
        stored = rows.size();
        return commit(*transaction);
      case Step::kBusy:
        // A lock leaves the block and rolls back; once_more_if_busy then reruns the whole of
        // write_rows, and stored is reset to zero at its start.
        return Step::kBusy;
      default:
        break;
    }
  }
  // The failed statement changed nothing; start afresh (its transaction may have been left
  // unusable) and let each file succeed or fail on its own.
  std::optional<Transaction> transaction;
  if (auto step = begin(transaction); step != Step::kOk) return step;
  for (const FileRow& row : rows) {
    if (auto s = write_file_row(db_, row); !s) {
      // A lock in mid-loop abandons this attempt; the transaction rolls back, so rows counted so
      // far were not kept.
      if (db_.busy()) return Step::kBusy;
      // Any other failure is reported for that file alone and skipped, so the remaining rows still
      // commit.
      errors_(row.path + ": " + s.error());
    } else {
      ++stored;
    }
  }
  return commit(*transaction);
}

FileBatchWriter::Step FileBatchWriter::delete_set(const std::vector<std::string_view>& paths,
                                                  size_t from, size_t end, size_t& deleted) {
  std::string sql = "DELETE FROM files WHERE path IN (";
  // For example, three paths give DELETE FROM files WHERE path IN (?,?,?).
  sql += sql_marks(end - from) + ")";
  std::optional<Statement> owned;
  Statement* stmt = batch_statement(db_, sql, end - from == kPassBatchSize, owned);
  if (!stmt) return Step::kFailed;
  int p = 0;
  for (size_t at = from; at < end; ++at) stmt->bind(++p, paths[at]);
  const auto s = stmt->run();
  const bool busy = !s && db_.busy();
  stmt->reset();
  if (s) {
    // changes() counts rows actually deleted, so a path that already had no row adds nothing.
    deleted = static_cast<size_t>(db_.changes());
    return Step::kOk;
  }
  return busy ? Step::kBusy : Step::kFailed;
}

FileBatchWriter::Step FileBatchWriter::delete_rows(const std::vector<std::string_view>& paths,
                                                   size_t& next, size_t& removed, bool& reported) {
  // This covers paths from next up to next + kPassBatchSize, capped at the list's end; the caller
  // loops until next reaches the end.
  const size_t end = std::min(paths.size(), next + kPassBatchSize);
  size_t deleted = 0;
  bool failed = false;
  // next, removed and reported advance only on a successful commit, so a batch that was rolled
  // back is redone from the same paths.
  const auto finish = [&](Transaction& transaction) {
    const Step step = commit(transaction);
    if (step == Step::kOk) {
      next = end;
      removed += deleted;
      // reported carries across batches, so the single per-path failure message is not repeated by
      // later batches.
      reported = reported || failed;
    }
    return step;
  };
  {
    std::optional<Transaction> transaction;
    if (auto step = begin(transaction); step != Step::kOk) return step;
    switch (delete_set(paths, next, end, deleted)) {
      case Step::kOk:
        return finish(*transaction);
      case Step::kBusy:
        return Step::kBusy;
      default:
        break;
    }
  }
  // As for a failed write: afresh, and each path on its own, so that the others go on.
  std::optional<Transaction> transaction;
  if (auto step = begin(transaction); step != Step::kOk) return step;
  // This is the fallback after the IN-list delete failed: one cached statement, rebound for each
  // path, inside a fresh transaction.
  auto stmt = db_.cached("DELETE FROM files WHERE path = ?1");
  if (!stmt) {
    errors_(stmt.error());
    return Step::kFailed;
  }
  for (size_t at = next; at < end; ++at) {
    (*stmt)->bind(1, paths[at]);
    auto s = (*stmt)->run();
    const bool busy = !s && db_.busy();
    (*stmt)->reset();
    if (busy) return Step::kBusy;
    if (s) {
      deleted += static_cast<size_t>(db_.changes());
    } else if (!reported && !failed) {
      // One message is enough: the next ones would only repeat it.
      errors_(s.error());
      failed = true;
    }
  }
  return finish(*transaction);
}

// Calls remove_batch until it has moved next to count. Each call removes one batch in its own
// transaction and is retried once if busy. A lasting lock reports how many paths were left, and
// any other non-kOk step ends the loop with its outcome.
template <typename RemoveBatch, typename LockedMessage>
FileBatchWriter::Outcome FileBatchWriter::remove_in_batches(size_t count, RemoveBatch remove_batch,
                                                            LockedMessage locked_message) {
  size_t next = 0;
  while (next < count) {
    const Step step = once_more_if_busy([&] { return remove_batch(next); });
    if (step == Step::kBusy) errors_(locked_message(count - next));
    if (step != Step::kOk) return outcome(step);
  }
  return Outcome::kDone;
}

FileBatchWriter::Outcome FileBatchWriter::write() {
  if (queued_.empty()) return Outcome::kDone;
  std::vector<FileRow> rows;
  rows.reserve(queued_.size());
  // One timestamp serves every row whose file is read here; rows built in add carry the time they
  // were queued.
  const int64_t now = now_ts();
  for (Queued& q : queued_) {
    if (q.row) {
      rows.push_back(std::move(*q.row));
      continue;
    }
    auto metadata = platform::read_metadata(q.path, platform::FollowLinks::kNo);
    // A file that can no longer be read is reported and left out; the other rows go on.
    if (!metadata) {
      errors_(lossy_utf8(q.path) + ": " + metadata.error());
      continue;
    }
    rows.push_back(make_file_row(q.path, *metadata, root_, now));
  }
  // The queue is emptied before writing, so a dropped batch is not written again by a later call.
  queued_.clear();
  if (rows.empty()) return Outcome::kDone;

  size_t stored = 0;
  const Step step = once_more_if_busy([&] { return write_rows(rows, stored); });
  if (step == Step::kBusy) {
    errors_(fmt::format("Could not write {} files: {}", rows.size(), kLockedText));
  }
  if (step == Step::kOk) rows_written_ += stored;
  return outcome(step);
}

FileBatchWriter::Outcome FileBatchWriter::remove_paths(const std::vector<std::string_view>& paths) {
  bool reported = false;
  return remove_in_batches(
      paths.size(), [&](size_t& next) { return delete_rows(paths, next, rows_removed_, reported); },
      [](size_t left) {
        return fmt::format("Could not remove {} vanished files: {}", left, kLockedText);
      });
}

FileBatchWriter::Step FileBatchWriter::delete_trees(const std::vector<std::string>& paths,
                                                    size_t& next, size_t& removed) {
  std::optional<Transaction> transaction;
  if (auto step = begin(transaction); step != Step::kOk) return step;
  // An exact byte-wise range, not LIKE, which would also match a sibling differing in ASCII
  // case; LIMIT keeps the transaction to one batch.
  auto stmt = db_.cached(
      "DELETE FROM files WHERE rowid IN (SELECT rowid FROM files WHERE path = ?1 OR "
      "(path >= ?2 AND path < ?3) LIMIT ?4)");
  if (!stmt) {
    errors_(stmt.error());
    return Step::kFailed;
  }
  size_t at = next;
  size_t deleted = 0;
  // Fills one transaction with up to kPassBatchSize deleted rows, across as many paths as fit. A
  // large tree may span several transactions, with next staying on the same path between them.
  while (at < paths.size() && deleted < kPassBatchSize) {
    // LIMIT gets only the room left: if 300 rows are deleted so far, this path may take
    // kPassBatchSize - 300 more.
    const size_t limit = kPassBatchSize - deleted;
    const PathRange below = below_folder(paths[at]);
    (*stmt)
        ->bind(1, std::string_view(paths[at]))
        .bind(2, std::string_view(below.lower))
        .bind(3, std::string_view(below.upper))
        .bind(4, static_cast<int64_t>(limit));
    auto s = (*stmt)->run();
    const bool busy = !s && db_.busy();
    (*stmt)->reset();
    if (busy) return Step::kBusy;
    if (!s) {
      // Like a file that cannot be written, a path that cannot be deleted is reported and
      // the others go on.
      errors_(s.error());
      ++at;
      continue;
    }
    const auto changes = static_cast<size_t>(db_.changes());
    deleted += changes;
    // Fewer deletions than the limit means the tree is used up. An exact hit may leave rows
    // behind, so the same path is tried again, and an empty tree then ends with zero changes.
    if (changes < limit) ++at;  // nothing more of this path is left
  }
  const Step step = commit(*transaction);
  if (step == Step::kOk) {
    // Progress is kept only after the commit, so a batch that was rolled back starts again from
    // the same path.
    next = at;
    removed += deleted;
  }
  return step;
}

FileBatchWriter::Outcome FileBatchWriter::remove_trees(const std::vector<std::string>& paths) {
  return remove_in_batches(
      paths.size(), [&](size_t& next) { return delete_trees(paths, next, rows_removed_); },
      [](size_t left) {
        return fmt::format("Could not remove the files of {} paths: {}", left, kLockedText);
      });
}

}  // namespace pindor
