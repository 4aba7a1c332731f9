// ReadingConnections: connections of their own for the commands that run on the worker pool
// (the file and folder searches, and the scan-root changes, which write one row), so that they
// need neither the shared connection nor its lock. A connection is opened with open_connection on
// first need and kept for the next call: a job takes one, searches, and gives it back. At most as
// many stay open as jobs ran at once, which the worker pool bounds.
//
// A connection keeps the candidate lists of its latest searches (CandidateMemo), which answer
// the next key of a word being typed. The page sends a file search and a folder search for
// every key, side by side; each names its kind, and take() hands it the idle connection that
// served that kind last, so that each finds its own lists whichever finished first.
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
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

class ReadingConnections : public std::enable_shared_from_this<ReadingConnections> {
 public:
  // One connection on loan; given back when the lease goes.
  class Lease {
   public:
    Lease(std::shared_ptr<ReadingConnections> owner, Database db, std::string kind)
        : owner_(std::move(owner)), db_(std::move(db)), kind_(std::move(kind)) {}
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
    std::string kind_;
  };

  static std::shared_ptr<ReadingConnections> create(std::filesystem::path db_path);

  // An idle connection, or a new one; a failure to open carries the database's message.
  // `kind` names the work (a command): an idle connection that last served the same kind
  // comes first, then the one given back last.
  Result<Lease> take(std::string_view kind = {});

 private:
  struct Idle {
    Database db;
    std::string kind;  // what it served last
  };

  explicit ReadingConnections(std::filesystem::path db_path) : path_(std::move(db_path)) {}
  void give_back(Database db, std::string kind);

  const std::filesystem::path path_;
  std::mutex mu_;
  std::vector<Idle> idle_;  // guarded by mu_; the last given back last
};

}  // namespace pindor
