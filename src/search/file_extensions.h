// The list of file extensions the interface offers as a filter.
//
// Thread safety: list_file_extensions locks the shared connection for its whole run.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/shared_database.h"

namespace pindor {

inline constexpr int kMaxListedExtensions = 80;

// Serving function of "list_file_extensions": the 80 most frequent non-empty extensions,
// most frequent first, ties in ascending text order.
Result<std::vector<std::string>> list_file_extensions(SharedDatabase& shared);
Result<std::vector<std::string>> load_file_extensions(Database& db);

}  // namespace pindor
