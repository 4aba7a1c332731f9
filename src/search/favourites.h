// Favourites lookup: the indexed records of the paths the interface keeps as favourites.
//
// Thread safety: files_by_paths locks the shared connection for its whole run.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/file_record.h"
#include "core/shared_database.h"

namespace pindor {

inline constexpr size_t kMaxFavouritePaths = 200;

// Serving function of "files_by_paths": the records of the first 200 paths, in list order;
// paths not indexed are skipped, a repeated path gives its record again.
Result<std::vector<FileRecord>> files_by_paths(const std::vector<std::string>& paths,
                                               SharedDatabase& shared);
Result<std::vector<FileRecord>> files_by_paths_in(Database& db,
                                                  const std::vector<std::string>& paths);

}  // namespace pindor
