#include "commands/reading_connections.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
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
  if (owner_ && db_) owner_->give_back(std::move(db_), std::move(kind_));
}

std::shared_ptr<ReadingConnections> ReadingConnections::create(std::filesystem::path db_path) {
  return std::shared_ptr<ReadingConnections>(new ReadingConnections(std::move(db_path)));
}

Result<ReadingConnections::Lease> ReadingConnections::take(std::string_view kind) {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto chosen = std::find_if(idle_.rbegin(), idle_.rend(),
                                 [&](const Idle& idle) { return idle.kind == kind; });
      auto at = chosen == idle_.rend() ? std::prev(idle_.end()) : std::prev(chosen.base());
      Database db = std::move(at->db);
      idle_.erase(at);
      return Lease(shared_from_this(), std::move(db), std::string(kind));
    }
  }
  auto db = open_connection(path_);
  if (!db) return db.take_error();
  return Lease(shared_from_this(), std::move(*db), std::string(kind));
}

void ReadingConnections::give_back(Database db, std::string kind) {
  end_reads(db);
  if (db.in_transaction()) return;  // a search never opens one; such a connection is closed
  std::lock_guard lock(mu_);
  idle_.push_back(Idle{std::move(db), std::move(kind)});
}

}  // namespace pindor
