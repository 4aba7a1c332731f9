// ReadingConnections: connections of their own for the commands that run on the worker pool
// (the file and folder searches, and the scan-root changes, which write one row), so that they
// need neither the shared connection nor its lock. A connection is opened with open_connection on
// first need and kept for the next call: a job takes one, searches, and gives it back. At most as
// many stay open as jobs ran at once, which the worker pool bounds.
//
// A connection is given back with no statement left running, so that it holds no read snapshot
// between calls: the next search sees what the index wrote in the meantime.
//
// Ownership: shared; each job in flight holds a reference, so the connections outlive every
// job that uses them, whatever the order in which the bridge and the pool go.
// Thread safety: take() and a Lease's destruction may happen on any thread; a Lease's
// connection is used by its holder alone.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

class ReadingConnections : public std::enable_shared_from_this<ReadingConnections> {
 public:
  // One connection on loan; given back when the lease goes.
  class Lease {
   public:
    Lease(std::shared_ptr<ReadingConnections> owner, Database db)
        : owner_(std::move(owner)), db_(std::move(db)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    Database& operator*() { return db_; }
    Database* operator->() { return &db_; }

   private:
    std::shared_ptr<ReadingConnections> owner_;
    Database db_;
  };

  static std::shared_ptr<ReadingConnections> create(std::filesystem::path db_path);

  // An idle connection, or a new one; a failure to open carries the database's message.
  Result<Lease> take();

 private:
  explicit ReadingConnections(std::filesystem::path db_path) : path_(std::move(db_path)) {}
  void give_back(Database db);

  const std::filesystem::path path_;
  std::mutex mu_;
  std::vector<Database> idle_;  // guarded by mu_
};

}  // namespace pindor
