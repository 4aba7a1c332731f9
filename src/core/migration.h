// One-time copy of the former product's data folder ("com.moravent.lumicor", a sibling of
// ours) into the application data folder, before the database is first opened.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.h"

namespace pindor {

// Copies one file to a new path that must not exist; on failure leaves no file at `to`.
using FileCopier =
    std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Copies the former folder's regular files (not recursively) into `data_folder`, renaming
// every "lumicor.sqlite" in a name to "pindor.sqlite". Acts only while
// data_folder/pindor.sqlite is absent; never fails (file-system errors are ignored) and never
// changes the former folder.
//
// Each file is copied under a temporary name inside the data folder and renamed into place
// only when whole, and the database goes in last, after its companions: a start that is cut
// short never leaves a half database, or a stale write-ahead log beside another database,
// under a final name. Names already present are skipped.
void migrate_from_lumicor(const std::filesystem::path& data_folder, const FileCopier& copy = {});

}  // namespace pindor
