/*
 * Computes the home-page totals in one query under a read snapshot. load_dashboard_stats reads the
 * visible-row filter first; when every row is visible it uses scalar subqueries over the whole
 * files table, otherwise it aggregates only the rows that match the filter's SQL condition. The
 * scan-root count covers every root in both forms. dashboard_stats only locks the shared
 * connection around this.
 */
#include "search/dashboard_stats.h"

#include "core/transaction.h"
#include "index/visible_rows.h"

namespace pindor {

OrderedJson to_json(const DashboardStats& stats) {
  OrderedJson j;
  j["folder_count"] = stats.folder_count;
  j["file_count"] = stats.file_count;
  j["latest_indexed_at"] =
      stats.latest_indexed_at ? OrderedJson(*stats.latest_indexed_at) : nullptr;
  j["total_size_bytes"] = stats.total_size_bytes;
  return j;
}

Result<DashboardStats> load_dashboard_stats(Database& db) {
  ReadSnapshot snapshot(db);
  auto visible = VisibleRows::read(db);
  if (!visible) return visible.take_error();
  // While rows of a removed root are left, the totals are those of the rows reads show.
  auto stmt = db.prepare(
      visible->all()
          ? "SELECT (SELECT COUNT(*) FROM scan_roots), (SELECT COUNT(*) FROM files), "
            "(SELECT MAX(indexed_at) FROM files), COALESCE((SELECT SUM(size_bytes) FROM files), 0)"
          : "SELECT (SELECT COUNT(*) FROM scan_roots), COUNT(*), MAX(indexed_at), "
            "COALESCE(SUM(size_bytes), 0) FROM files WHERE " +
                visible->sql_condition(1));
  if (!stmt) return stmt.take_error();
  // bind is called for both query forms, with parameter numbering starting at 1 to match
  // sql_condition(1).
  visible->bind(*stmt, 1);
  auto step = stmt->step();
  if (!step) return step.take_error();
  // An aggregate query yields exactly one row even over an empty table, so a missing row is
  // reported as an error.
  if (!*step) return fail("Query returned no rows");
  DashboardStats stats;
  stats.folder_count = stmt->column_int64(0);
  stats.file_count = stmt->column_int64(1);
  // MAX over no rows is NULL, hence the optional; SUM is wrapped in COALESCE so an empty table
  // gives 0.
  stats.latest_indexed_at = stmt->column_optional_int64(2);
  stats.total_size_bytes = stmt->column_int64(3);
  return stats;
}

Result<DashboardStats> dashboard_stats(SharedDatabase& shared) {
  auto db = shared.lock();
  return load_dashboard_stats(*db);
}

}  // namespace pindor
