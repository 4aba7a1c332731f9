/*
 * Builds the "?" lists and statements shared by batched index writes: a full batch reuses the
 * connection's cached statement, and a shorter one is prepared into storage the caller owns. Also
 * checks that a scan root is listed.
 */
#include "index/batch_sql.h"

#include <string_view>

namespace pindor {

std::string sql_marks(size_t count) {
  std::string marks;
  for (size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ",?";
  return marks;
}

Statement* batch_statement(Database& db, const std::string& sql, bool full,
                           std::optional<Statement>& owned) {
  if (full) {
    auto cached = db.cached(sql);
    return cached ? *cached : nullptr;
  }
  auto prepared = db.prepare(sql);
  if (!prepared) return nullptr;
  owned.emplace(std::move(*prepared));
  return &*owned;
}

Result<bool> root_exists(Database& db, const std::string& root) {
  auto stmt = db.cached("SELECT 1 FROM scan_roots WHERE path = ?1");
  if (!stmt) return stmt.take_error();
  (*stmt)->bind(1, std::string_view(root));
  auto row = (*stmt)->step();
  (*stmt)->reset();
  if (!row) return row.take_error();
  return *row;
}

}  // namespace pindor
