// Recent files: the most recently changed indexed files (modified, else created, else
// indexed time), optionally only those in one folder.
//
// Thread safety: recent_files locks the shared connection; the load_ functions use the
// caller's connection and take no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_record.h"
#include "core/shared_database.h"
#include "search/search_terms.h"

namespace pindor {

inline constexpr int64_t kMaxRecentRowsRead = 1'000;
inline constexpr int64_t kMaxRecentFiles = 500;

// Serving function of "recent_files".
Result<std::vector<FileRecord>> recent_files(int64_t limit, SharedDatabase& shared);

// Reads the newest 5 × limit rows (1..1,000), keeps those in `folder` and returns at most
// limit (1..500) of them.
Result<std::vector<FileRecord>> load_recent_files(Database& db, int64_t limit,
                                                  const std::optional<std::string>& folder);

// The general form: also an extension filter and a time window over the rows read.
Result<std::vector<FileRecord>> load_recent_files_with_filters(
    Database& db, int64_t limit, const std::optional<std::string>& folder,
    const std::vector<std::string>& extensions, const TimeWindow& window);

}  // namespace pindor
