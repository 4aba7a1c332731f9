#include "core/transaction.h"

#include <utility>

namespace pindor {

Result<Transaction> Transaction::begin(Database& db, TransactionKind kind) {
  if (auto s = db.exec(kind == TransactionKind::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN"); !s) {
    return s.take_error();
  }
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // A failed statement may have ended the transaction already (SQLite rolls back on some
  // errors by itself); ROLLBACK then has nothing to do.
  if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  Database* db = std::exchange(db_, nullptr);
  if (auto s = db->exec("COMMIT"); !s) {
    if (db->in_transaction()) (void)db->exec("ROLLBACK");
    return s;
  }
  return {};
}

}  // namespace pindor
