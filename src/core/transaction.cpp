#include "core/transaction.h"

#include <chrono>
#include <utility>

namespace pindor {

Result<Transaction> Transaction::begin(Database& db, TransactionKind kind) {
  if (auto s = db.exec(kind == TransactionKind::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN"); !s) {
    return s.take_error();
  }
  return Transaction(db, kind == TransactionKind::kImmediate);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), writes_(other.writes_) {}

Transaction::~Transaction() {
  if (!db_) return;
  // A failed statement may have ended the transaction already (SQLite rolls back on some
  // errors by itself); ROLLBACK then has nothing to do.
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
  ended();
}

Status Transaction::commit() {
  if (auto s = db_->exec("COMMIT"); !s) {
    if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
    ended();
    db_ = nullptr;
    return s;
  }
  ended();
  db_ = nullptr;
  return {};
}

void Transaction::ended() const {
  if (writes_) db_->write_hold().ended = std::chrono::steady_clock::now();
}

}  // namespace pindor
