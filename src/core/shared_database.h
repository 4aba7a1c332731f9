// The windowed application's one shared connection, behind the mutex that every command
// holds while it uses it. Other users (index pass, watcher, duplicate search, the searches the
// window shell runs on workers, MCP server) open connections of their own with open_connection.
//
// Thread safety: lock() may be called from any thread; the Database it yields is used only
// while the returned guard lives.
#pragma once

#include <filesystem>
#include <mutex>
#include <utility>

#include "core/database.h"

namespace pindor {

class SharedDatabase {
 public:
  class Guard {
   public:
    Guard(std::mutex& mu, Database& db) : lock_(mu), db_(&db) {}
    Database& operator*() const { return *db_; }
    Database* operator->() const { return db_; }
    // Gives the connection back early (before a network request, a pass request, ...).
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    Database* db_;
  };

  SharedDatabase(Database db, std::filesystem::path path)
      : db_(std::move(db)), path_(std::move(path)) {}

  Guard lock() { return Guard(mu_, db_); }
  // The database file, for opening further connections on it.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::mutex mu_;
  Database db_;  // guarded by mu_
  const std::filesystem::path path_;
};

}  // namespace pindor
