// The application's database in its data folder, made ready the same way by both modes: the
// former product's data carried over, the folder created, the database opened and initialised.
//
// Thread safety: call from one thread at start-up.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

// data_folder / "pindor.sqlite".
std::filesystem::path app_database_path(const std::filesystem::path& data_folder);

// Whether a data folder that cannot be created ends the start (the windowed mode) or is left
// to the open that follows (the MCP mode, whose message then names the database).
enum class FolderCreation { kRequired, kBestEffort };

// Migrates the former product's data into `data_folder` (migrate_from_lumicor), creates the
// folder or makes it private (platform::make_data_folder_private: its one line on standard
// error begins "Pindor: " for kRequired, "Pindor MCP: " otherwise), makes the database file
// 0600 (its write-ahead log and shared memory take its mode), opens the database with
// open_connection and runs initialize_db. The error is the
// system's text when the folder cannot be created (kRequired), else the database's.
Result<Database> open_app_database(const std::filesystem::path& data_folder,
                                   FolderCreation creation);

}  // namespace pindor
