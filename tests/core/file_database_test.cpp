#include "core/file_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file_upsert.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

using testing::TempDir;
using testing::write_file;

class FileDatabaseTest : public ::testing::Test {
 protected:
  // Each test gets its own folder and so its own new database file.
  void SetUp() override {
    auto opened = open_connection(dir_ / "pindor.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(*opened);
    auto init = initialize_db(db_);
    ASSERT_TRUE(init.ok()) << init.error();
  }

  // Steps until step() reports no more rows, keeping the first column of each row as text.
  std::vector<std::string> strings(const std::string& sql) {
    auto stmt = db_.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    std::vector<std::string> out;
    while (*stmt->step()) out.push_back(stmt->column_text(0));
    return out;
  }

  int64_t count(const std::string& sql) {
    auto stmt = db_.prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql << ": " << stmt.error();
    EXPECT_TRUE(*stmt->step());
    return stmt->column_int64(0);
  }

  // Ids of the files whose name or path holds `text`, through the trigram index.
  std::vector<int64_t> fts_ids(const std::string& text) {
    auto stmt = db_.prepare("SELECT rowid FROM files_fts WHERE files_fts MATCH ?1 ORDER BY rowid");
    // The double quotes make FTS5 read the text as one phrase rather than as query syntax, so a
    // probe like "arterly r" matches across the space.
    std::string quoted = "\"" + text + "\"";
    stmt->bind(1, std::string_view(quoted));
    std::vector<int64_t> ids;
    while (*stmt->step()) ids.push_back(stmt->column_int64(0));
    return ids;
  }

  // Declared before db_, so the connection closes before the folder is removed.
  TempDir dir_;
  Database db_;
};

TEST_F(FileDatabaseTest, ConnectionSettings) {
  EXPECT_EQ(strings("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(count("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  // In milliseconds: a connection waits up to ten seconds for another's lock before failing as
  // busy.
  EXPECT_EQ(count("PRAGMA busy_timeout"), 10000);
}

TEST_F(FileDatabaseTest, SchemaObjectsAreTheExpectedOnes) {
  const std::set<std::string> tables = {"scan_roots",
                                        "files",
                                        "files_fts",
                                        "organization_actions",
                                        "organization_action_files",
                                        "organization_move_records"};
  auto names = strings(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT LIKE 'files_fts_%'");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), tables);
  auto indexes = strings(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
      "ORDER BY name");
  EXPECT_EQ(indexes, (std::vector<std::string>{"idx_action_files_action", "idx_files_extension",
                                               "idx_files_modified", "idx_files_recency",
                                               "idx_files_source_root"}));
  auto triggers = strings("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
  EXPECT_EQ(triggers,
            (std::vector<std::string>{"files_fts_delete", "files_fts_insert", "files_fts_update"}));
  auto update_sql = strings("SELECT sql FROM sqlite_master WHERE name = 'files_fts_update'");
  ASSERT_EQ(update_sql.size(), 1u);
  // The update trigger fires only when name or path change, so updates to other columns leave the
  // index alone.
  EXPECT_NE(update_sql[0].find("AFTER UPDATE OF name, path ON files"), std::string::npos);
  auto fts_sql = strings("SELECT sql FROM sqlite_master WHERE name = 'files_fts'");
  EXPECT_NE(fts_sql[0].find("tokenize='trigram'"), std::string::npos);
  // The trigram tokenizer is what lets any three-character run match; content='files' makes
  // files_fts read its text from files, which is why the triggers must keep it current.
  EXPECT_NE(fts_sql[0].find("content='files'"), std::string::npos);
}

struct ColumnSpec {
  std::string name;
  std::string type;
  bool not_null;
  bool primary_key;
};

TEST_F(FileDatabaseTest, TableColumnsAndConstraints) {
  const std::vector<std::pair<std::string, std::vector<ColumnSpec>>> expected = {
      {"scan_roots",
       {{"id", "INTEGER", false, true},
        {"path", "TEXT", true, false},
        {"added_at", "INTEGER", true, false}}},
      {"files",
       {{"id", "INTEGER", false, true},
        {"path", "TEXT", true, false},
        {"name", "TEXT", true, false},
        {"extension", "TEXT", true, false},
        {"size_bytes", "INTEGER", true, false},
        {"created_at", "INTEGER", false, false},
        {"modified_at", "INTEGER", false, false},
        {"indexed_at", "INTEGER", true, false},
        {"source_root", "TEXT", true, false},
        {"search_tokens", "TEXT", true, false}}},
      {"organization_actions",
       {{"id", "INTEGER", false, true},
        {"action_type", "TEXT", true, false},
        {"title", "TEXT", true, false},
        {"remark", "TEXT", false, false},
        {"created_at", "INTEGER", true, false},
        {"reverted_at", "INTEGER", false, false}}},
      {"organization_action_files",
       {{"id", "INTEGER", false, true},
        {"action_id", "INTEGER", true, false},
        {"original_path", "TEXT", true, false},
        {"new_path", "TEXT", true, false}}},
      {"organization_move_records",
       {{"id", "INTEGER", false, true},
        {"file_id", "INTEGER", true, false},
        {"direction", "TEXT", true, false},
        {"device", "INTEGER", true, false},
        {"inode", "INTEGER", true, false},
        {"size_bytes", "INTEGER", true, false},
        {"modified_ns", "INTEGER", true, false},
        {"pid", "INTEGER", true, false},
        {"process_start", "INTEGER", false, false},
        {"content_hash", "TEXT", false, false}}},
  };
  // Columns are compared in declaration order; the ASSERT_LT stops before reading past the
  // expected list, and the final count catches a table with too few columns.
  for (const auto& [table, columns] : expected) {
    auto stmt = db_.prepare("PRAGMA table_info(" + table + ")");
    size_t i = 0;
    while (*stmt->step()) {
      ASSERT_LT(i, columns.size()) << table;
      EXPECT_EQ(stmt->column_text(1), columns[i].name) << table;
      EXPECT_EQ(stmt->column_text(2), columns[i].type) << table << "." << columns[i].name;
      EXPECT_EQ(stmt->column_int64(3) != 0, columns[i].not_null) << table << "." << columns[i].name;
      // An INTEGER PRIMARY KEY id reports not_null false, since table_info sets notnull only for
      // an explicit NOT NULL.
      EXPECT_EQ(stmt->column_int64(5) != 0, columns[i].primary_key)
          << table << "." << columns[i].name;
      ++i;
    }
    EXPECT_EQ(i, columns.size()) << table;
  }
  // UNIQUE paths, AUTOINCREMENT ids, and the journal's foreign key.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_index_list('files') WHERE \"unique\" = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_index_list('scan_roots') WHERE \"unique\" = 1"), 1);
  // The LIKE scans every object's SQL text in sqlite_master, so this counts schema statements that
  // use AUTOINCREMENT.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%AUTOINCREMENT%'"), 4);
  EXPECT_EQ(strings("SELECT \"table\" || '.' || \"to\" FROM "
                    "pragma_foreign_key_list('organization_action_files')"),
            std::vector<std::string>{"organization_actions.id"});
  EXPECT_EQ(strings("SELECT \"table\" || '.' || \"to\" FROM "
                    "pragma_foreign_key_list('organization_move_records')"),
            std::vector<std::string>{"organization_action_files.id"});
}

// A database written before moves in progress were recorded gains their table and keeps its
// journal as it was.
TEST(InitializeDbTest, DatabaseWithoutTheMoveRecordTableGetsIt) {
  TempDir dir;
  auto db = open_connection(dir / "old.sqlite");
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(initialize_db(*db).ok());
  ASSERT_TRUE(db->exec("DROP TABLE organization_move_records").ok());
  // The journal file can refer to action 1 because the action just inserted into the new table
  // gets id 1, and foreign keys are on.
  ASSERT_TRUE(db->exec("INSERT INTO organization_actions (action_type, title, created_at) "
                       "VALUES ('move', 'Old', 1); "
                       "INSERT INTO organization_action_files (action_id, original_path, new_path) "
                       "VALUES (1, '/a', '/b')")
                  .ok());
  // Running initialize_db again must recreate the dropped table without touching the journal rows.
  ASSERT_TRUE(initialize_db(*db).ok());
  auto stmt = db->prepare(
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name = 'organization_move_records'), "
      "(SELECT COUNT(*) FROM organization_action_files WHERE new_path = '/b')");
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_int64(0), 1);
  EXPECT_EQ(stmt->column_int64(1), 1);
}

// A database whose move records were written before they kept the run's start time and the
// hash of a copy's bytes gains both columns, its rows keeping their values with NULL in them.
TEST_F(FileDatabaseTest, MoveRecordsOfAnEarlierVersionGainTheNewColumns) {
  ASSERT_TRUE(db_.exec("DROP TABLE organization_move_records").ok());
  // Rebuilds the table without process_start and content_hash, then adds one row in that shape.
  ASSERT_TRUE(db_.exec("CREATE TABLE organization_move_records (id INTEGER PRIMARY KEY, file_id "
                       "INTEGER NOT NULL, direction TEXT NOT NULL, device INTEGER NOT NULL, inode "
                       "INTEGER NOT NULL, size_bytes INTEGER NOT NULL, modified_ns INTEGER NOT "
                       "NULL, pid INTEGER NOT NULL)")
                  .ok());
  ASSERT_TRUE(db_.exec("INSERT INTO organization_move_records (file_id, direction, device, inode, "
                       "size_bytes, modified_ns, pid) VALUES (7, 'undo', 1, 2, 3, 4, 5)")
                  .ok());
  ASSERT_TRUE(initialize_db(db_).ok());
  // The second run must not fail by trying to add columns that now exist.
  ASSERT_TRUE(initialize_db(db_).ok());
  // Ordered by cid, so both columns are present and added in this order after the older ones.
  EXPECT_EQ(strings("SELECT name FROM pragma_table_info('organization_move_records') WHERE name "
                    "IN ('process_start', 'content_hash') ORDER BY cid"),
            (std::vector<std::string>{"process_start", "content_hash"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_move_records WHERE file_id = 7 AND pid = 5 "
                  "AND process_start IS NULL AND content_hash IS NULL"),
            1);
}

// The window and an assistant's MCP server often start together. On a database of an earlier
// version the slower of the two failed at once with "database is locked": it added the missing
// columns outside a transaction while its own read of the table's columns was still open, and
// SQLite refuses a write on a snapshot that another connection has changed since. Two
// connections on their own threads now both succeed, whatever the database lacks.
TEST(InitializeDbTest, TwoConnectionsInitializingAnEarlierDatabaseAtOnceBothSucceed) {
  struct Earlier {
    const char* name;
    const char* change;  // turns a current database into the earlier one; none: a new file
  };
  // The first shape also drops two indexes, which initialize_db must create again; nullptr means
  // no database file exists before the threads start.
  const Earlier earlier[] = {
      {"move records without the run's start and the copy's hash",
       "DROP TABLE organization_move_records; CREATE TABLE organization_move_records (id INTEGER "
       "PRIMARY KEY, file_id INTEGER NOT NULL, direction TEXT NOT NULL, device INTEGER NOT NULL, "
       "inode INTEGER NOT NULL, size_bytes INTEGER NOT NULL, modified_ns INTEGER NOT NULL, pid "
       "INTEGER NOT NULL); DROP INDEX idx_files_recency; DROP INDEX idx_action_files_action"},
      {"no move records", "DROP TABLE organization_move_records"},
      {"a new file", nullptr},
  };
  // Ten rounds per shape, each on a new folder, because whether the two connections collide
  // depends on timing.
  constexpr int kRounds = 10;
  for (const Earlier& e : earlier) {
    SCOPED_TRACE(e.name);
    for (int round = 0; round < kRounds; ++round) {
      TempDir dir;
      const auto path = dir / "pindor.sqlite";
      if (e.change) {
        auto db = open_connection(path);
        ASSERT_TRUE(db.ok()) << db.error();
        ASSERT_TRUE(initialize_db(*db).ok());
        ASSERT_TRUE(db->exec(e.change).ok());
        ASSERT_TRUE(db->exec("INSERT INTO scan_roots (path, added_at) VALUES ('/r', 1)").ok());
      }
      // Each thread blocks in arrive_and_wait until both have arrived, so the two open and
      // initialize as close together as possible.
      std::latch ready(2);
      Status outcomes[2];
      std::thread starts[2];
      for (int i = 0; i < 2; ++i) {
        // i is captured by value, so each thread writes only its own slot in outcomes, and only
        // when a step fails.
        starts[i] = std::thread([&, i] {
          ready.arrive_and_wait();
          auto db = open_connection(path);
          if (!db) {
            outcomes[i] = fail("open: " + db.error());
            return;
          }
          if (auto s = initialize_db(*db); !s) outcomes[i] = fail("initialize: " + s.error());
        });
      }
      for (auto& t : starts) t.join();
      for (const Status& s : outcomes) EXPECT_TRUE(s.ok()) << s.error();
      // A fresh connection after both threads end checks that both columns and both indexes exist:
      // two of each.
      auto db = open_connection(path);
      ASSERT_TRUE(db.ok());
      auto columns = db->prepare(
          "SELECT (SELECT COUNT(*) FROM pragma_table_info('organization_move_records') WHERE name "
          "IN ('process_start', 'content_hash')), (SELECT COUNT(*) FROM sqlite_master WHERE name "
          "IN ('idx_files_recency', 'idx_action_files_action'))");
      ASSERT_TRUE(columns.ok());
      ASSERT_TRUE(*columns->step());
      EXPECT_EQ(columns->column_int64(0), 2);
      EXPECT_EQ(columns->column_int64(1), 2);
    }
  }
}

// A second initialize_db on a database with a file row must leave the schema text identical and
// the row indexed exactly once.
TEST_F(FileDatabaseTest, InitializeTwiceChangesNothing) {
  write_file(dir_ / "a.txt", "x");
  ASSERT_TRUE(upsert_file_record(db_, dir_ / "a.txt", dir_.path().string()).ok());
  const auto before = strings("SELECT sql FROM sqlite_master ORDER BY name");
  ASSERT_TRUE(initialize_db(db_).ok());
  EXPECT_EQ(strings("SELECT sql FROM sqlite_master ORDER BY name"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
  EXPECT_EQ(fts_ids("a.txt").size(), 1u);
}

TEST_F(FileDatabaseTest, TriggersKeepFullTextIndexInStep) {
  write_file(dir_ / "Quarterly Report.PDF", "x");
  ASSERT_TRUE(upsert_file_record(db_, dir_ / "Quarterly Report.PDF", "").ok());
  // Once the insert trigger ends, SQLite reports the files row's id, which is also its rowid in
  // files_fts.
  const int64_t id = db_.last_insert_rowid();
  // Any three letters of the name, in any case.
  for (const std::string probe : {"qua", "REP", "rt.", "Report.pdf", "arterly r"}) {
    EXPECT_EQ(fts_ids(probe), std::vector<int64_t>{id}) << probe;
  }
  EXPECT_TRUE(fts_ids("xyz").empty());

  // No WHERE clause: the only row is renamed, and the update trigger swaps its index entry.
  ASSERT_TRUE(db_.exec("UPDATE files SET name = 'budget.txt', path = '/x/budget.txt'").ok());
  EXPECT_TRUE(fts_ids("quarterly").empty());
  EXPECT_EQ(fts_ids("budget"), std::vector<int64_t>{id});

  ASSERT_TRUE(db_.exec("DELETE FROM files").ok());
  EXPECT_TRUE(fts_ids("budget").empty());
  // files_fts_docsize holds one row per indexed document, so zero means the delete trigger removed
  // the entry entirely.
  EXPECT_EQ(count("SELECT COUNT(*) FROM files_fts_docsize"), 0);
}

TEST_F(FileDatabaseTest, RebuildsEmptyFullTextIndexOnlyWhenFilesHaveRows) {
  ASSERT_TRUE(db_.exec("INSERT INTO files (path, name, extension, size_bytes, indexed_at, "
                       "source_root, search_tokens) VALUES ('/r/notes.md', 'notes.md', 'md', 1, "
                       "1, '/r', 'notes.md /r/notes.md')")
                  .ok());
  // A database copied from elsewhere: rows present, full-text index empty.
  ASSERT_TRUE(db_.exec("INSERT INTO files_fts(files_fts) VALUES ('delete-all')").ok());
  EXPECT_TRUE(fts_ids("notes").empty());
  ASSERT_TRUE(initialize_db(db_).ok());
  EXPECT_EQ(fts_ids("notes").size(), 1u);
}

// foreign_keys is on, so a journal file pointing at action 42, which does not exist, is refused.
TEST_F(FileDatabaseTest, ForeignKeyRefusesJournalFileWithoutEntry) {
  auto s = db_.exec(
      "INSERT INTO organization_action_files (action_id, original_path, new_path) "
      "VALUES (42, '/a', '/b')");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("FOREIGN KEY constraint failed"), std::string::npos) << s.error();
}

TEST(OpenConnectionTest, CreatesMissingFileAndRefusesBadPaths) {
  TempDir dir;
  auto created = open_connection(dir / "new.sqlite");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "new.sqlite"));

  // Built with its length so the string keeps the embedded NUL byte.
  EXPECT_FALSE(open_connection(std::string("bad\0name", 8)).ok());
  std::filesystem::create_directories(dir / "folder.sqlite");
  // A folder carrying a database's name cannot be opened as one.
  EXPECT_FALSE(open_connection(dir / "folder.sqlite").ok());
  write_file(dir / "junk.sqlite", std::string(4096, 'j'));
  auto junk = open_connection(dir / "junk.sqlite");
  // 4096 bytes of 'j' are not a SQLite file; SQLite may only notice when it first reads, so either
  // opening or initializing must fail.
  EXPECT_TRUE(!junk.ok() || !initialize_db(*junk).ok());
}

}  // namespace
}  // namespace pindor
