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

// Creates whatever is missing of the schema (nothing is ever altered or dropped) and fills
// the full-text index when it is empty while `files` has rows.
Status initialize_db(Database& db);

}  // namespace pindor
