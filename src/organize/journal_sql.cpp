/*
 * Prepares one statement, binds each id to ?1, ?2, ... in order and runs it once.
 */
#include "organize/journal_sql.h"

namespace pindor {

Status run_with_ids(Database& db, std::string_view sql, std::initializer_list<int64_t> values) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.take_error();
  int index = 1;
  for (const int64_t value : values) stmt->bind(index++, value);
  return stmt->run();
}

}  // namespace pindor
