// The one database file that holds all of Pindor's state, and the routine every part of the
// system uses to open it.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

inline constexpr const char* kDatabaseFileName = "pindor.sqlite";

// Opens (creating when missing) the database at `path` read-write, with URI names allowed and
// no per-connection mutex; sets a 10 s busy timeout, WAL journaling, synchronous NORMAL and
// foreign-key enforcement. A failure returns the database's error text.
Result<Database> open_connection(const std::string& path);
inline Result<Database> open_connection(const std::filesystem::path& path) {
  return open_connection(path.string());
}

// Creates whatever is missing of the schema (columns added since are added to their tables;
// nothing is dropped) and fills the full-text index when it is empty while `files` has rows.
// What it changes it changes in one write transaction, waiting for the lock through the busy
// timeout, so that several connections may initialize one database at once; a complete
// schema is only read.
Status initialize_db(Database& db);

}  // namespace pindor
