#include "index/removed_root_rows.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "core/transaction.h"
#include "core/write_turns.h"
#include "index/batch_sql.h"
#include "index/indexer.h"
#include "index/recording_root.h"
#include "index/visible_rows.h"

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
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  return visible->removed_roots();
}

RemovedRootRows::Step RemovedRootRows::failed() {
  reason_ = db_.error_message();
  return db_.busy() ? Step::kBusy : Step::kFailed;
}

RemovedRootRows::Step RemovedRootRows::remove_batch(const std::string& root) {
  give_way_to_other_writers();
  auto transaction = Transaction::begin(db_, TransactionKind::kImmediate);
  if (!transaction) return failed();
  auto again = root_exists(db_, root);
  if (!again) return failed();
  if (*again) return Step::kAddedAgain;

  // A row is kept for the root that would record it (index/recording_root.h): the oldest root
  // that holds it with only folders the skip rules let in between. A row below a folder every
  // such root refuses (a removed root inside a "node_modules" or a hidden folder) goes: no
  // root's watcher would keep it current, and its next pass would remove it.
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
    const std::string* owner = recording_root(path, covering);
    (owner ? moved[static_cast<size_t>(owner - covering.data())] : gone).push_back(id);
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
      case Step::kFailed:
        if (errors_) {
          errors_(root, fmt::format("Could not remove the files of {} from the index: {}", root,
                                    reason_));
        }
        return Outcome::kFailed;
    }
  }
}

}  // namespace pindor
