#include "commands/reading_connections.h"

#include <sqlite3.h>

#include <utility>

#include "core/file_database.h"

namespace pindor {
namespace {

// Resets every statement of the connection that has not run to its end: one left running would
// keep the connection's read snapshot (and stop checkpoints from passing it) until its next use.
void end_reads(Database& db) {
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db.raw(), nullptr); stmt;
       stmt = sqlite3_next_stmt(db.raw(), stmt)) {
    if (sqlite3_stmt_busy(stmt)) sqlite3_reset(stmt);
  }
}

}  // namespace

ReadingConnections::Lease::~Lease() {
  if (owner_ && db_) owner_->give_back(std::move(db_));
}

std::shared_ptr<ReadingConnections> ReadingConnections::create(std::filesystem::path db_path) {
  return std::shared_ptr<ReadingConnections>(new ReadingConnections(std::move(db_path)));
}

Result<ReadingConnections::Lease> ReadingConnections::take() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      Database db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(shared_from_this(), std::move(db));
    }
  }
  auto db = open_connection(path_);
  if (!db) return db.take_error();
  return Lease(shared_from_this(), std::move(*db));
}

void ReadingConnections::give_back(Database db) {
  end_reads(db);
  if (db.in_transaction()) return;  // a search never opens one; such a connection is closed
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(db));
}

}  // namespace pindor
