#include "core/app_database.h"

#include <system_error>

#include "core/file_database.h"
#include "core/migration.h"
#include "platform/os_error.h"

namespace pindor {

std::filesystem::path app_database_path(const std::filesystem::path& data_folder) {
  return data_folder / kDatabaseFileName;
}

Result<Database> open_app_database(const std::filesystem::path& data_folder,
                                   FolderCreation creation) {
  // The migration creates the folder itself when it has something to carry over, and does
  // nothing once the database exists.
  migrate_from_lumicor(data_folder);
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  if (ec && creation == FolderCreation::kRequired) {
    return fail(platform::os_error_message(ec.value()));
  }
  auto db = open_connection(app_database_path(data_folder));
  if (!db) return db.take_error();
  PINDOR_TRY(initialize_db(*db));
  return std::move(*db);
}

}  // namespace pindor
