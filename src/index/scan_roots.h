// The folders the user chose to index: adding, listing and removing them. Adding a root
// starts a pass and rebuilds the watcher; removing one rebuilds the watcher only.
//
// Thread safety: the functions taking a SharedDatabase lock it themselves and release it
// before they call the indexer; load_scan_roots uses the caller's connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/database.h"
#include "core/scan_root.h"
#include "core/shared_database.h"
#include "index/indexer.h"

namespace pindor {

// Every root, newest first.
Result<std::vector<ScanRoot>> load_scan_roots(Database& db);

// Adds the canonical form of `path` (absolute, links resolved) when it is an existing
// folder, then requests a pass and rebuilds the watcher. Returns the list of all roots.
Result<std::vector<ScanRoot>> add_scan_root(const std::string& path, SharedDatabase& shared,
                                            Indexer& indexer);

Result<std::vector<ScanRoot>> list_scan_roots(SharedDatabase& shared);

// Removes the root and the rows recorded under it in one transaction; rows that an outer
// root still covers stay, recorded under that root. Rebuilds the watcher; starts no pass.
// An unknown id is no error. Returns the list of the remaining roots.
Result<std::vector<ScanRoot>> remove_scan_root(int64_t id, SharedDatabase& shared,
                                               Indexer& indexer);

}  // namespace pindor
