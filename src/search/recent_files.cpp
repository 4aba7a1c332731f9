/*
 * Finds recently changed files. It reads the newest rows in recency order with only visibility and
 * a row limit applied in SQL, then drops rows by folder, extension and time window in memory.
 * Because of this, fewer than `limit` files may come back even when older matching files exist.
 */
#include "search/recent_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/transaction.h"
#include "index/visible_rows.h"
#include "search/file_search.h"

namespace pindor {

Result<std::vector<FileRecord>> load_recent_files_with_filters(
    Database& db, int64_t limit, const std::optional<std::string>& folder,
    const std::vector<std::string>& extensions, const TimeWindow& window) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  auto stmt = db.prepare(fmt::format(
      "SELECT {} FROM files WHERE {} ORDER BY COALESCE(modified_at, created_at, indexed_at) DESC "
      "LIMIT ?1",
      kFileRecordColumns, visible->sql_condition(2)));
  if (!stmt) return stmt.take_error();
  // Parameter ?1 is the row limit, so the visibility parameters begin at 2.
  visible->bind(*stmt, 2);
  // limit × 5, saturating, then clamped into 1..1,000.
  int64_t rows_to_read = 0;
  // For example, limit 3 binds 15 and limit 400 binds 2,000, cut to 1,000. A limit near the int64
  // maximum saturates and also binds 1,000; a negative limit binds 1.
  if (__builtin_mul_overflow(limit, int64_t{5}, &rows_to_read)) {
    rows_to_read =
        limit < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  stmt->bind(1, std::clamp<int64_t>(rows_to_read, 1, kMaxRecentRowsRead));
  auto rows = collect_rows(*stmt);
  if (!rows) return rows.take_error();

  // The output is clamped separately into 1..500, so a limit of 0 still returns up to one file.
  const size_t keep = static_cast<size_t>(std::clamp<int64_t>(limit, 1, kMaxRecentFiles));
  std::vector<FileRecord> out;
  for (auto& file : *rows) {
    if (out.size() == keep) break;
    if (visible->show(file) && folder_matches(file, folder) &&
        extensions_match(file.extension, extensions) && window_matches(file, window)) {
      out.push_back(std::move(file));
    }
  }
  return out;
}

Result<std::vector<FileRecord>> load_recent_files(Database& db, int64_t limit,
                                                  const std::optional<std::string>& folder) {
  return load_recent_files_with_filters(db, limit, folder, {}, TimeWindow{});
}

Result<std::vector<FileRecord>> recent_files(int64_t limit, SharedDatabase& shared) {
  auto db = shared.lock();
  return load_recent_files(*db, limit, std::nullopt);
}

}  // namespace pindor
