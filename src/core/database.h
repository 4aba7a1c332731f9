// A thin owner of one SQLite connection and its prepared statements.
//
// Thread safety: a Database (and every Statement made from it) is used by one thread at a
// time; connections are opened without SQLite's own per-connection mutex. Threads that share
// one connection hold a lock of their own around it (see the application state).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pindor {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in SQL's ?1.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, double value);
  Statement& bind_null(int index);
  // The bytes as a BLOB, which unlike text may hold NUL characters.
  Statement& bind_blob(int index, std::string_view bytes);

  // One step: true when a row is ready, false when the statement is done; a failure carries
  // the database's message.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  // Makes the statement ready to run again with new parameters.
  void reset();

  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int column) const;
  bool column_is_null(int column) const;
  int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::optional<int64_t> column_optional_int64(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::string column_name(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* db) : db_(db) {}
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements separated by semicolons; the first failure ends the batch.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared once per connection and kept; it comes back reset, with no bindings.
  // The pointer stays valid while the connection lives.
  Result<Statement*> cached(std::string_view sql);

  // The text of the connection's most recent error.
  std::string error_message() const;
  int64_t last_insert_rowid() const;
  int changes() const;
  bool in_transaction() const;
  // The connection's most recent failure was SQLITE_BUSY (any of its extended codes): another
  // connection held the lock past the busy timeout, or refused a lock it could not wait for.
  bool busy() const;

  // What a caller keeps with this connection for its next calls (a search's candidate rows),
  // one value per type, made on first use and dropped when the connection closes. Only what
  // reads through this connection may be kept here: a later connection starts afresh.
  template <typename T>
  T& kept() {
    std::shared_ptr<void>& slot = kept_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  sqlite3* raw() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  void close();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> kept_;
};

}  // namespace pindor
