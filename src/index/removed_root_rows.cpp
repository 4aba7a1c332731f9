#include "index/removed_root_rows.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "base/path_prefix.h"
#include "core/transaction.h"
#include "core/write_turns.h"
#include "index/batch_sql.h"
#include "index/indexer.h"

namespace pindor {
namespace {

// Runs `sql` with `first` (when given) as ?1 and then the ids; the rows it changed.
Result<size_t> run_with_ids(Database& db, const std::string& sql,
                            const std::optional<std::string>& first,
                            const std::vector<int64_t>& ids) {
  std::optional<Statement> owned;
  Statement* stmt = batch_statement(db, sql, ids.size() == kPassBatchSize && !first, owned);
  if (!stmt) return fail(db.error_message());
  int p = 0;
  if (first) stmt->bind(++p, std::string_view(*first));
  for (int64_t id : ids) stmt->bind(++p, id);
  auto s = stmt->run();
  stmt->reset();
  if (!s) return s.take_error();
  return static_cast<size_t>(db.changes());
}

}  // namespace

Result<std::vector<std::string>> removed_roots_with_rows(Database& db) {
  // One index step per distinct source root, not a walk over every row.
  auto next = db.prepare(
      "SELECT source_root FROM files WHERE source_root > ?1 ORDER BY source_root LIMIT 1");
  if (!next) return next.take_error();
  std::vector<std::string> removed;
  std::string after;
  while (true) {
    next->bind(1, std::string_view(after));
    auto row = next->step();
    if (!row) return row.take_error();
    if (!*row) break;
    after = next->column_text(0);
    next->reset();
    auto root = root_exists(db, after);
    if (!root) return root.take_error();
    if (!*root) removed.push_back(after);
  }
  return removed;
}

RemovedRootRows::Step RemovedRootRows::failed() {
  if (db_.busy()) return Step::kBusy;
  errors_(db_.error_message());
  return Step::kFailed;
}

RemovedRootRows::Step RemovedRootRows::remove_batch(const std::string& root) {
  give_way_to_other_writers();
  auto transaction = Transaction::begin(db_, TransactionKind::kImmediate);
  if (!transaction) return failed();
  auto again = root_exists(db_, root);
  if (!again) return failed();
  if (*again) return Step::kAddedAgain;

  // A row lying within a root is kept for the oldest such root. (Rows recorded under a root
  // lie within it, so only roots inside this one or holding it can cover them; every root is
  // asked, as it costs next to nothing.)
  auto roots = load_roots(db_);
  if (!roots) return failed();
  const std::vector<std::string>& covering = *roots;

  auto batch = db_.cached("SELECT id, path FROM files WHERE source_root = ?1 LIMIT ?2");
  if (!batch) return failed();
  (*batch)->bind(1, std::string_view(root)).bind(2, static_cast<int64_t>(kPassBatchSize));
  std::vector<int64_t> gone;
  std::vector<std::vector<int64_t>> moved(covering.size());
  size_t rows = 0;
  while (true) {
    auto row = (*batch)->step();
    if (!row) {
      (*batch)->reset();
      return failed();
    }
    if (!*row) break;
    ++rows;
    const int64_t id = (*batch)->column_int64(0);
    const std::string path = (*batch)->column_text(1);
    size_t owner = 0;
    while (owner < covering.size() && !lies_within(path, covering[owner])) ++owner;
    (owner < covering.size() ? moved[owner] : gone).push_back(id);
  }
  (*batch)->reset();

  size_t removed = 0, relabelled = 0;
  if (!gone.empty()) {
    auto n = run_with_ids(db_, "DELETE FROM files WHERE id IN (" + sql_marks(gone.size()) + ")",
                          std::nullopt, gone);
    if (!n) return failed();
    removed = *n;
  }
  for (size_t i = 0; i < covering.size(); ++i) {
    if (moved[i].empty()) continue;
    auto n = run_with_ids(
        db_, "UPDATE files SET source_root = ? WHERE id IN (" + sql_marks(moved[i].size()) + ")",
        covering[i], moved[i]);
    if (!n) return failed();
    relabelled += *n;
  }
  if (auto s = transaction->commit(); !s) return failed();
  rows_removed_ += removed;
  rows_moved_ += relabelled;
  return rows < kPassBatchSize ? Step::kLast : Step::kMore;
}

RemovedRootRows::Outcome RemovedRootRows::remove(const std::string& root) {
  while (true) {
    if (stop_ && stop_()) return Outcome::kStopped;
    Step step = remove_batch(root);
    // A batch that found the database locked is tried once more whole.
    if (step == Step::kBusy) step = remove_batch(root);
    switch (step) {
      case Step::kMore:
        continue;
      case Step::kLast:
        return Outcome::kDone;
      case Step::kAddedAgain:
        return Outcome::kAddedAgain;
      case Step::kBusy:
        errors_(fmt::format("Could not remove the files of {}: database is locked", root));
        return Outcome::kFailed;
      case Step::kFailed:
        return Outcome::kFailed;
    }
  }
}

}  // namespace pindor
