#include "core/file_database.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/transaction.h"
#include "core/write_turns.h"

namespace pindor {
namespace {

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS scan_roots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  added_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  extension TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  created_at INTEGER,
  modified_at INTEGER,
  indexed_at INTEGER NOT NULL,
  source_root TEXT NOT NULL,
  search_tokens TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_files_modified ON files(modified_at DESC);
CREATE INDEX IF NOT EXISTS idx_files_extension ON files(extension);
CREATE INDEX IF NOT EXISTS idx_files_source_root ON files(source_root);
CREATE VIRTUAL TABLE IF NOT EXISTS files_fts USING fts5(
  name,
  path,
  content='files',
  content_rowid='id',
  tokenize='trigram'
);
CREATE TRIGGER IF NOT EXISTS files_fts_insert AFTER INSERT ON files BEGIN
  INSERT INTO files_fts(rowid, name, path) VALUES (new.id, new.name, new.path);
END;
CREATE TRIGGER IF NOT EXISTS files_fts_delete AFTER DELETE ON files BEGIN
  INSERT INTO files_fts(files_fts, rowid, name, path) VALUES ('delete', old.id, old.name, old.path);
END;
CREATE TRIGGER IF NOT EXISTS files_fts_update AFTER UPDATE OF name, path ON files BEGIN
  INSERT INTO files_fts(files_fts, rowid, name, path) VALUES ('delete', old.id, old.name, old.path);
  INSERT INTO files_fts(rowid, name, path) VALUES (new.id, new.name, new.path);
END;
CREATE TABLE IF NOT EXISTS organization_actions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  action_type TEXT NOT NULL,
  title TEXT NOT NULL,
  remark TEXT,
  created_at INTEGER NOT NULL,
  reverted_at INTEGER
);
CREATE TABLE IF NOT EXISTS organization_action_files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  action_id INTEGER NOT NULL,
  original_path TEXT NOT NULL,
  new_path TEXT NOT NULL,
  FOREIGN KEY(action_id) REFERENCES organization_actions(id)
);
-- One row per file move in progress, executing or undoing a journal entry: the journal file
-- row, 'execute' or 'undo', the identity of the source read just before the move, the
-- process id of the run with its start time, and for a copy onto another device the hash of
-- the source's bytes. What a killed run left behind is settled from it.
CREATE TABLE IF NOT EXISTS organization_move_records (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL,
  direction TEXT NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size_bytes INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  pid INTEGER NOT NULL,
  process_start INTEGER,
  content_hash TEXT,
  FOREIGN KEY(file_id) REFERENCES organization_action_files(id)
);
)SQL";

// Columns added to a table after databases with it were written: NULL in the rows of before.
constexpr struct {
  const char* table;
  const char* column;
  const char* type;
} kAddedColumns[] = {
    {"organization_move_records", "process_start", "INTEGER"},
    {"organization_move_records", "content_hash", "TEXT"},
};

// Recency-ordered queries (the search candidates with few or no words, recent files, the
// clean-up candidates) sort by this expression; without an index on it they sort the whole
// table, which at a million rows costs most of a second.
constexpr const char* kRecencyIndex =
    "CREATE INDEX IF NOT EXISTS idx_files_recency ON files(COALESCE(modified_at, created_at, "
    "indexed_at) DESC)";

// Each listed journal entry reads its file rows by action_id in id order; without this index
// every entry scans the whole table of file rows.
constexpr const char* kActionFilesIndex =
    "CREATE INDEX IF NOT EXISTS idx_action_files_action ON organization_action_files(action_id, "
    "id)";

Result<bool> query_bool(Database& db, const char* sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.take_error();
  auto row = stmt->step();
  if (!row) return row.take_error();
  if (!*row) return fail("Query returned no rows");
  return stmt->column_int64(0) != 0;
}

// Whether `table` has `column`; the statement is finished before this returns, so that no
// read of this connection stays open.
Result<bool> has_column(Database& db, const char* table, const char* column) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  if (!stmt) return stmt.take_error();
  stmt->bind(1, std::string_view(table)).bind(2, std::string_view(column));
  auto row = stmt->step();
  if (!row) return row.take_error();
  return *row && stmt->column_int64(0) > 0;
}

Status add_missing_columns(Database& db) {
  for (const auto& added : kAddedColumns) {
    auto present = has_column(db, added.table, added.column);
    if (!present) return present.take_error();
    if (*present) continue;
    PINDOR_TRY(db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                       " " + added.type));
  }
  return {};
}

// The names of the objects `sql` creates, each written "IF NOT EXISTS name".
std::vector<std::string> created_names(std::string_view sql) {
  constexpr std::string_view kMark = "IF NOT EXISTS ";
  std::vector<std::string> names;
  for (size_t at = sql.find(kMark); at != std::string_view::npos; at = sql.find(kMark, at)) {
    at += kMark.size();
    size_t end = at;
    while (end < sql.size() &&
           (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) {
      ++end;
    }
    names.emplace_back(sql.substr(at, end - at));
  }
  return names;
}

// Whether every object and column of the schema is there: a read only, finished before it
// returns.
Result<bool> schema_complete(Database& db) {
  auto stmt = db.prepare("SELECT 1 FROM sqlite_schema WHERE name = ?1");
  if (!stmt) return stmt.take_error();
  for (const char* sql : {kSchema, kRecencyIndex, kActionFilesIndex}) {
    for (const std::string& name : created_names(sql)) {
      stmt->bind(1, std::string_view(name));
      auto row = stmt->step();
      stmt->reset();
      if (!row) return row.take_error();
      if (!*row) return false;
    }
  }
  for (const auto& added : kAddedColumns) {
    auto present = has_column(db, added.table, added.column);
    if (!present) return present.take_error();
    if (!*present) return false;
  }
  return true;
}

constexpr std::chrono::milliseconds kBusyTimeout{10'000};

// Two connections opening a new file at once both read it and then both try to write its
// header for the switch to WAL; SQLite refuses the second at once instead of waiting (in the
// rollback journal's locking that wait could deadlock). So the switch is tried again until the
// busy timeout has passed. A file already in WAL mode switches at the first try.
Status switch_to_wal(Database& db) {
  const auto until = std::chrono::steady_clock::now() + kBusyTimeout;
  while (true) {
    auto s = db.exec("PRAGMA journal_mode = WAL");
    const bool busy = !s && db.busy();
    if (!busy || std::chrono::steady_clock::now() >= until) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Result<Database> open_connection(const std::string& path) {
  // SQLite counts every allocation under one process-wide mutex unless told otherwise; the
  // searches that run side by side on workers (files and folders of one keystroke) spent much
  // of their time waiting on it. Nothing here reads those counts. The setting only takes
  // before SQLite starts up; when something started it earlier it stays as it was.
  static std::once_flag configured;
  std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  if (path.find('\0') != std::string::npos) {
    return fail("nul byte found in provided data at position: " + std::to_string(path.find('\0')));
  }
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // SQLite's own layer, but its busy handler's sleeps end when long write work of this
  // process gives a turn (core/write_turns.h).
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, turn_taking_vfs_name());
  Database db(raw);  // closes the handle on every early return
  if (rc != SQLITE_OK) {
    return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  if (sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count())) != SQLITE_OK) {
    return fail(db.error_message());
  }
  if (auto s = switch_to_wal(db); !s) return s.take_error();
  if (auto s = db.exec("PRAGMA synchronous = NORMAL"); !s) return s.take_error();
  if (auto s = db.exec("PRAGMA foreign_keys = ON"); !s) return s.take_error();
  // Reads through a memory mapping instead of one system call per page: a search that looks
  // up tens of thousands of rows spends most of its time in those calls otherwise. Only address
  // space is reserved; a failure here costs speed, not correctness, so it is not an error.
  (void)db.exec("PRAGMA mmap_size = 1073741824");
  return db;
}

Status initialize_db(Database& db) {
  // The window and an assistant's MCP server often start together, so two connections may
  // find the same database lacking something. What is missing is created in one write
  // transaction taken first, waiting through the busy timeout: the second connection then
  // finds it all there. A change made with a read of this connection still open could not
  // wait: SQLite refuses at once a write on a snapshot that another connection has changed
  // since. A complete schema takes no write lock at all.
  auto complete = schema_complete(db);
  if (!complete) return complete.take_error();
  if (!*complete) {
    auto transaction = Transaction::begin(db, TransactionKind::kImmediate);
    if (!transaction) return transaction.take_error();
    PINDOR_TRY(db.exec(kSchema));
    PINDOR_TRY(add_missing_columns(db));
    PINDOR_TRY(db.exec(kRecencyIndex));
    PINDOR_TRY(db.exec(kActionFilesIndex));
    PINDOR_TRY(transaction->commit());
  }
  auto needs_rebuild = [&]() -> Result<bool> {
    auto fts_empty = query_bool(db, "SELECT NOT EXISTS (SELECT 1 FROM files_fts_docsize)");
    if (!fts_empty) return fts_empty.take_error();
    if (!*fts_empty) return false;
    return query_bool(db, "SELECT EXISTS (SELECT 1 FROM files)");
  };
  auto rebuild = needs_rebuild();
  if (!rebuild) return rebuild.take_error();
  if (!*rebuild) return {};
  // Asked again under the write lock: the other connection may have rebuilt it meanwhile.
  auto transaction = Transaction::begin(db, TransactionKind::kImmediate);
  if (!transaction) return transaction.take_error();
  rebuild = needs_rebuild();
  if (!rebuild) return rebuild.take_error();
  if (*rebuild) PINDOR_TRY(db.exec("INSERT INTO files_fts(files_fts) VALUES ('rebuild')"));
  return transaction->commit();
}

}  // namespace pindor
