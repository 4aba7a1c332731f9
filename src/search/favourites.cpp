#include "search/favourites.h"

#include <fmt/format.h>

namespace pindor {

Result<std::vector<FileRecord>> files_by_paths_in(Database& db,
                                                  const std::vector<std::string>& paths) {
  auto stmt = db.prepare(fmt::format("SELECT {} FROM files WHERE path = ?1", kFileRecordColumns));
  if (!stmt) return stmt.take_error();
  std::vector<FileRecord> out;
  const size_t n = std::min(paths.size(), kMaxFavouritePaths);
  for (size_t i = 0; i < n; ++i) {
    stmt->reset();
    stmt->bind(1, std::string_view(paths[i]));
    auto step = stmt->step();
    if (!step) return step.take_error();
    if (!*step) continue;
    auto record = row_to_file_record(*stmt);
    if (!record) return record.take_error();
    out.push_back(std::move(*record));
  }
  return out;
}

Result<std::vector<FileRecord>> files_by_paths(const std::vector<std::string>& paths,
                                               SharedDatabase& shared) {
  auto db = shared.lock();
  return files_by_paths_in(*db, paths);
}

}  // namespace pindor
