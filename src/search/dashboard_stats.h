// The home page's totals: scan roots, indexed files, the latest index time and the total size.
//
// Thread safety: dashboard_stats locks the shared connection; load_dashboard_stats uses the
// caller's connection and takes no lock.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "core/database.h"
#include "core/json_record.h"
#include "core/shared_database.h"

namespace pindor {

struct DashboardStats {
  int64_t folder_count = 0;
  int64_t file_count = 0;
  std::optional<int64_t> latest_indexed_at;
  int64_t total_size_bytes = 0;

  bool operator==(const DashboardStats&) const = default;
};

OrderedJson to_json(const DashboardStats& stats);

// Serving function of "dashboard_stats".
Result<DashboardStats> dashboard_stats(SharedDatabase& shared);
Result<DashboardStats> load_dashboard_stats(Database& db);

}  // namespace pindor
