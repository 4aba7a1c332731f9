#include "core/app_database.h"

#include "core/file_database.h"
#include "core/migration.h"
#include "platform/os_error.h"
#include "platform/private_files.h"

namespace pindor {

std::filesystem::path app_database_path(const std::filesystem::path& data_folder) {
  return data_folder / kDatabaseFileName;
}

Result<Database> open_app_database(const std::filesystem::path& data_folder,
                                   FolderCreation creation) {
  // The migration creates the folder itself when it has something to carry over, and does
  // nothing once the database exists.
  migrate_from_lumicor(data_folder);
  // Private whatever the umask: the folder 0700 (missing parents too), the database 0600, its
  // write-ahead log and shared memory made by SQLite with the database's own mode. A folder
  // that others could read is made private (with a line on standard error).
  if (auto made = platform::create_private_folders(data_folder);
      !made && creation == FolderCreation::kRequired) {
    return made.take_error();
  }
  platform::make_data_folder_private(
      data_folder, creation == FolderCreation::kRequired ? "Pindor: " : "Pindor MCP: ");
  const std::filesystem::path db_path = app_database_path(data_folder);
  (void)platform::make_file_private(db_path, true);
  for (const char* companion : {"-wal", "-shm"}) {
    (void)platform::make_file_private(db_path.string() + companion, false);
  }
  auto db = open_connection(db_path);
  if (!db) return db.take_error();
  PINDOR_TRY(initialize_db(*db));
  return std::move(*db);
}

}  // namespace pindor
