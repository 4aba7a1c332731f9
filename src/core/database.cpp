/*
 * Wraps one SQLite connection and its statements. Statement owns one prepared statement and
 * finalizes it when destroyed or overwritten by a move. Database owns the connection handle, a
 * cache of statements keyed by their SQL text, and one kept value per type. close empties both
 * maps before closing the handle, so cached statements are finalized while the connection still
 * exists. Each call that can wait on a lock (step, exec, prepare, cached) calls lock_wait_ended
 * right after SQLite returns, and each failure carries the connection's sqlite3_errmsg text.
 */
#include "core/database.h"

#include <sqlite3.h>

#include "core/write_turns.h"

namespace pindor {

// The source keeps db_ but loses stmt_, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

// The target's own statement is finalized before it takes the other's; a self-move changes
// nothing.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may die right after bind; the
  // explicit length keeps any byte after a NUL.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

// An empty optional binds NULL, as an absent created_at does.
Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

// Any code other than ROW or DONE, such as a busy lock or a constraint failure, becomes an error.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  lock_wait_ended();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

// The statement is reset on both the done and the error path, so it holds no read open afterwards;
// bindings stay, so run can repeat with the same parameters.
Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) {
      sqlite3_reset(stmt_);
      return row.take_error();
    }
    if (!*row) {
      sqlite3_reset(stmt_);
      return {};
    }
  }
}

// Clearing bindings makes every parameter not bound again NULL on the next run.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
bool Statement::column_is_null(int column) const { return column_type(column) == SQLITE_NULL; }
int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

// The byte count is read after the text so that it measures the converted text; a NULL column
// gives an empty string.
std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::optional<int64_t> Statement::column_optional_int64(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_int64(column);
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

// Cached statements hold the same raw handle, so they stay valid after moving into the new owner.
Database::Database(Database&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)), kept_(std::move(other.kept_)) {
  other.db_ = nullptr;
}

// The target's own connection and statements are closed before it takes the other's.
Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    kept_ = std::move(other.kept_);
    other.db_ = nullptr;
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  cache_.clear();  // statements must be finalized before the connection closes
  kept_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// The copy supplies the terminating NUL that sqlite3_exec needs; exec's own message is preferred
// over errmsg and freed with sqlite3_free.
Status Database::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  lock_wait_ended();
  if (rc != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

// Only the first statement of `sql` is compiled; any text after it is ignored.
Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  lock_wait_ended();
  if (rc != SQLITE_OK) {
    return fail(sqlite3_errmsg(db_));
  }
  return Statement(db_, stmt);
}

// The key is the exact SQL text, so two spellings of one query get separate entries. Each entry is
// a unique_ptr, so the returned address survives rehashing. A failed prepare caches nothing.
Result<Statement*> Database::cached(std::string_view sql) {
  std::string key(sql);
  if (auto it = cache_.find(key); it != cache_.end()) {
    it->second->reset();
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  lock_wait_ended();
  if (rc != SQLITE_OK) {
    return fail(sqlite3_errmsg(db_));
  }
  auto owned = std::make_unique<Statement>(db_, stmt);
  Statement* raw = owned.get();
  cache_.emplace(std::move(key), std::move(owned));
  return raw;
}

std::string Database::error_message() const { return sqlite3_errmsg(db_); }
int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
// Autocommit is off only between BEGIN and its COMMIT or ROLLBACK.
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY.
bool Database::busy() const { return (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY; }

}  // namespace pindor
