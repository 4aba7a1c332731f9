/*
 * Lists the extensions offered as filters. list_file_extensions locks the shared connection, and
 * load_file_extensions runs one grouped query inside a read snapshot that counts only the rows the
 * visibility condition admits.
 */
#include "search/file_extensions.h"

#include "core/transaction.h"
#include "index/visible_rows.h"

namespace pindor {

Result<std::vector<std::string>> load_file_extensions(Database& db) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  auto stmt = db.prepare("SELECT extension FROM files WHERE extension != '' AND " +
                         visible->sql_condition(1) +
                         " GROUP BY extension ORDER BY COUNT(*) DESC, extension ASC LIMIT 80");
  if (!stmt) return stmt.take_error();
  // The query has no other parameters, so the visibility parameters start at 1, matching
  // sql_condition(1).
  visible->bind(*stmt, 1);
  std::vector<std::string> out;
  while (true) {
    auto step = stmt->step();
    if (!step) return step.take_error();
    if (!*step) break;
    out.push_back(stmt->column_text(0));
  }
  return out;
}

Result<std::vector<std::string>> list_file_extensions(SharedDatabase& shared) {
  auto db = shared.lock();
  return load_file_extensions(*db);
}

}  // namespace pindor
