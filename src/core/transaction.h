// A transaction on one connection that ends with its scope: ROLLBACK on every way out unless
// `commit` succeeded, so an early return can never leave a transaction open.
//
// Writers begin IMMEDIATE: they take the write lock first, because a deferred transaction that
// has read cannot write once another connection committed in between. Readers that want every
// statement to see one snapshot begin a deferred transaction.
//
// Thread safety: like the connection it runs on, used by one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

enum class TransactionKind { kImmediate, kDeferred };

class Transaction {
 public:
  // BEGIN IMMEDIATE or BEGIN on `db`; the connection's error when that fails (busy, for one).
  static Result<Transaction> begin(Database& db, TransactionKind kind);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // COMMIT. When it fails the transaction is rolled back (if still open) and the error
  // returned; either way this guard has ended.
  Status commit();

 private:
  Transaction(Database& db, bool writes) : db_(&db), writes_(writes) {}
  // Notes when a write transaction let go of the lock (core/write_turns.h).
  void ended() const;

  Database* db_;  // null once ended or moved from
  bool writes_;
};

// A deferred transaction opened when the connection has none, so that every statement of one
// read sees the same snapshot, and ended on leaving; inside a caller's transaction it does
// nothing. A failure to begin leaves each statement its own snapshot.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Database& db) {
    if (db.in_transaction()) return;
    if (auto t = Transaction::begin(db, TransactionKind::kDeferred))
      snapshot_.emplace(std::move(*t));
  }

 private:
  std::optional<Transaction> snapshot_;
};

}  // namespace pindor
