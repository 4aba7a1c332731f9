/*
 * Looks up favourite paths one at a time. files_by_paths locks the shared connection, then
 * files_by_paths_in reads each of the first 200 paths inside one read snapshot and keeps only the
 * rows that the visibility rules show.
 */
#include "search/favourites.h"

#include <fmt/format.h>

#include "core/transaction.h"
#include "index/visible_rows.h"

namespace pindor {

Result<std::vector<FileRecord>> files_by_paths_in(Database& db,
                                                  const std::vector<std::string>& paths) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  auto stmt = db.prepare(fmt::format("SELECT {} FROM files WHERE path = ?1", kFileRecordColumns));
  if (!stmt) return stmt.take_error();
  std::vector<FileRecord> out;
  const size_t n = std::min(paths.size(), kMaxFavouritePaths);
  for (size_t i = 0; i < n; ++i) {
    // One prepared statement serves every path, so it is reset before each new binding.
    stmt->reset();
    stmt->bind(1, std::string_view(paths[i]));
    auto step = stmt->step();
    if (!step) return step.take_error();
    // An unindexed path gives no row and is skipped; a repeated path is looked up again.
    if (!*step) continue;
    auto record = row_to_file_record(*stmt);
    if (!record) return record.take_error();
    if (visible->show(*record)) out.push_back(std::move(*record));
  }
  return out;
}

Result<std::vector<FileRecord>> files_by_paths(const std::vector<std::string>& paths,
                                               SharedDatabase& shared) {
  auto db = shared.lock();
  return files_by_paths_in(*db, paths);
}

}  // namespace pindor
