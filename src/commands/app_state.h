// AppState: the shared state of the windowed application, created once during start-up and
// alive until the process ends. Every command that reads or writes the database locks `db`
// for its run (the scan-root commands and the AI clean-up suggestions give it back earlier; the
// journal commands first settle interrupted moves, locking it only around statements), except
// where the window shell runs a search on a worker with a connection of its own.
//
// Ownership: the state owns the one shared connection; the indexer is shared with start-up.
// Thread safety: `db` is locked through SharedDatabase; `db_path` never changes; the
// Indexer's members may be called from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "core/database.h"
#include "core/shared_database.h"
#include "index/indexer.h"

namespace pindor {

struct AppState {
  AppState(Database connection, std::filesystem::path path, std::shared_ptr<Indexer> idx)
      : db(std::move(connection), path), db_path(std::move(path)), indexer(std::move(idx)) {}

  SharedDatabase db;
  const std::filesystem::path db_path;
  const std::shared_ptr<Indexer> indexer;
};

}  // namespace pindor
