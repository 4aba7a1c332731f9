// Which rows of `files` reads show. A row recorded under a folder that is no longer a scan
// root (its rows are still going, a batch at a time on the window's indexer thread, or their
// removal was cut short by the end of that process) is left out, unless a scan root would
// record it (index/recording_root.h): the removal moves such a row to that root, so reads show
// it under that root already. Reads during a removal, in any process, or after one cut short,
// so answer what they answer once it has ended. Rows recorded with an empty source_root
// (files an undo put back outside every root) belong to no root and are shown.
//
// Reading the state costs the scan roots' rows and one index step per distinct source root.
// While no row is left of a removed root (nearly always) nothing is left out, and reads add
// nothing to their statements.
//
// Thread safety: reads through the caller's connection; read it inside the snapshot of the
// reads it serves, so both see the same roots. A VisibleRows is immutable once read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_record.h"

namespace pindor {

class VisibleRows {
 public:
  // The state of the caller's current snapshot.
  static Result<VisibleRows> read(Database& db);

  // No row of a removed root is left: every row is shown as it is.
  bool all() const { return removed_.empty(); }

  // The source roots of rows that are not scan roots (the empty one aside), in text order.
  const std::vector<std::string>& removed_roots() const { return removed_; }

  // The root a row of `path` recorded under `source_root` is shown under: its own, the root
  // that records it when its own was removed, or null when the row is left out.
  const std::string* shown_root(std::string_view path, const std::string& source_root) const;

  // Whether the record is shown; one shown under another root than its own gets that root
  // as its source_root.
  bool show(FileRecord& record) const;

  // A condition on the columns `path` and `source_root` of `files` that holds exactly for
  // the rows shown: "1" when all are. Its parameters are numbered from ?`first`; bind() binds
  // them on a statement prepared with it.
  std::string sql_condition(int first) const;
  void bind(Statement& stmt, int first) const;

 private:
  std::vector<std::string> roots_;    // scan roots, oldest first
  std::vector<std::string> removed_;  // sorted
  std::string roots_blob_;            // roots_ joined by NUL characters, for the SQL function
};

}  // namespace pindor
