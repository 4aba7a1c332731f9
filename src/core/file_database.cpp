#include "core/file_database.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <string_view>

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

Status add_missing_columns(Database& db) {
  for (const auto& added : kAddedColumns) {
    auto stmt = db.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
    if (!stmt) return stmt.take_error();
    stmt->bind(1, std::string_view(added.table)).bind(2, std::string_view(added.column));
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (*row && stmt->column_int64(0) > 0) continue;
    if (auto s = db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                         " " + added.type);
        !s) {
      return s;
    }
  }
  return {};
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
  if (sqlite3_busy_timeout(raw, 10'000) != SQLITE_OK) return fail(db.error_message());
  if (auto s = db.exec("PRAGMA journal_mode = WAL"); !s) return s.take_error();
  if (auto s = db.exec("PRAGMA synchronous = NORMAL"); !s) return s.take_error();
  if (auto s = db.exec("PRAGMA foreign_keys = ON"); !s) return s.take_error();
  // Reads through a memory mapping instead of one system call per page: a search that looks
  // up tens of thousands of rows spends most of its time in those calls otherwise. Only address
  // space is reserved; a failure here costs speed, not correctness, so it is not an error.
  (void)db.exec("PRAGMA mmap_size = 1073741824");
  return db;
}

Status initialize_db(Database& db) {
  if (auto s = db.exec(kSchema); !s) return s;
  if (auto s = add_missing_columns(db); !s) return s;
  if (auto s = db.exec(kRecencyIndex); !s) return s;
  if (auto s = db.exec(kActionFilesIndex); !s) return s;
  auto fts_empty = query_bool(db, "SELECT NOT EXISTS (SELECT 1 FROM files_fts_docsize)");
  if (!fts_empty) return fts_empty.take_error();
  auto has_files = query_bool(db, "SELECT EXISTS (SELECT 1 FROM files)");
  if (!has_files) return has_files.take_error();
  if (*fts_empty && *has_files) {
    return db.exec("INSERT INTO files_fts(files_fts) VALUES ('rebuild')");
  }
  return {};
}

}  // namespace pindor
