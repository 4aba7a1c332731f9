#include "core/transaction.h"

#include <utility>

#include "core/write_turns.h"

namespace pindor {

Result<Transaction> Transaction::begin(Database& db, TransactionKind kind) {
  if (auto s = db.exec(kind == TransactionKind::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN"); !s) {
    return s.take_error();
  }
  if (kind == TransactionKind::kImmediate) write_transaction_began();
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
  auto committed = db_->exec("COMMIT");
  if (!committed && db_->in_transaction()) (void)db_->exec("ROLLBACK");
  ended();
  db_ = nullptr;
  return committed;
}

void Transaction::ended() const {
  if (writes_) write_transaction_ended();
}

}  // namespace pindor
