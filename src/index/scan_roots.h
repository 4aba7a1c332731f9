// The folders the user chose to index: adding, listing and removing them. Adding a root
// starts a pass and rebuilds the watcher; removing one rebuilds the watcher and has the
// indexer remove the root's rows, and starts no pass.
//
// Thread safety: the functions taking a SharedDatabase lock it themselves and release it
// before they call the indexer; those taking a Database, and load_scan_roots, use the caller's
// connection. Any thread.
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
Result<std::vector<ScanRoot>> add_scan_root(const std::string& path, Database& db,
                                            Indexer& indexer);

Result<std::vector<ScanRoot>> list_scan_roots(SharedDatabase& shared);

// Removes the root, then has the indexer remove the rows recorded under it on its own thread
// (index/removed_root_rows.h: a batch per transaction; rows that another root still covers
// stay, recorded under the root that would record them), and rebuilds the watcher; starts no
// pass. Returns the list of the remaining roots without waiting for the rows: reads leave out
// those still left at once (index/visible_rows.h), and "index-updated" follows their end.
// An unknown id is no error.
Result<std::vector<ScanRoot>> remove_scan_root(int64_t id, SharedDatabase& shared,
                                               Indexer& indexer);
Result<std::vector<ScanRoot>> remove_scan_root(int64_t id, Database& db, Indexer& indexer);

}  // namespace pindor
