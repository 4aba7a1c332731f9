#include "commands/reading_connections.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "core/file_database.h"
#include "testing/temp_dir.h"

namespace pindor {
namespace {

using testing::TempDir;

int64_t count_roots(Database& db) {
  auto stmt = db.prepare("SELECT count(*) FROM scan_roots");
  EXPECT_TRUE(stmt.ok());
  EXPECT_TRUE(*stmt->step());
  return stmt->column_int64(0);
}

class ReadingConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = open_connection(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(initialize_db(*db).ok());
    writer = std::move(*db);
  }
  void add_root(const std::string& root) {
    ASSERT_TRUE(
        writer.exec("INSERT INTO scan_roots(path, added_at) VALUES ('" + root + "', 1)").ok());
  }

  TempDir dir;
  std::filesystem::path path = dir / kDatabaseFileName;
  Database writer;
};

TEST_F(ReadingConnectionsTest, AConnectionIsKeptForTheNextCallAndOneIsOpenedPerCallAtOnce) {
  auto connections = ReadingConnections::create(path);
  std::set<const sqlite3*> opened;
  {
    auto a = connections->take();
    ASSERT_TRUE(a.ok()) << a.error();
    auto b = connections->take();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_NE((*b)->raw(), (*a)->raw());
    opened = {(*a)->raw(), (*b)->raw()};
  }
  // Both were given back: the next two calls at once get them again, a third a new one.
  auto again = connections->take();
  ASSERT_TRUE(again.ok());
  auto second = connections->take();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((std::set<const sqlite3*>{(*again)->raw(), (*second)->raw()}), opened);
  auto third = connections->take();
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE(opened.contains((*third)->raw()));
}

// The page's file and folder searches run side by side, and each connection keeps the
// candidate lists of its own latest searches: the connection handed to a search must be the
// one that served its kind last, whichever of the two was given back first.
TEST_F(ReadingConnectionsTest, AKindOfWorkGetsTheConnectionThatServedItLast) {
  auto connections = ReadingConnections::create(path);
  const sqlite3* files = nullptr;
  const sqlite3* folders = nullptr;
  for (bool files_back_first : {true, false, true}) {
    auto a = connections->take("search_files");
    ASSERT_TRUE(a.ok());
    auto b = connections->take("search_folders");
    ASSERT_TRUE(b.ok());
    if (files) {
      EXPECT_EQ((*a)->raw(), files);
      EXPECT_EQ((*b)->raw(), folders);
    }
    files = (*a)->raw();
    folders = (*b)->raw();
    std::optional<ReadingConnections::Lease> first(std::move(files_back_first ? *a : *b));
    std::optional<ReadingConnections::Lease> second(std::move(files_back_first ? *b : *a));
    first.reset();
    second.reset();
  }
  // Work of another kind takes the connection given back last (the folder search's).
  auto other = connections->take("add_scan_root");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ((*other)->raw(), folders);
}

// A search that left one of its kept statements part-way through gave its connection back with
// a read snapshot still open, and the next search on it did not see what the index had written
// since.
TEST_F(ReadingConnectionsTest, AGivenBackConnectionHoldsNoReadSnapshot) {
  auto connections = ReadingConnections::create(path);
  add_root("/a");
  add_root("/b");
  const sqlite3* used = nullptr;
  {
    auto lease = connections->take();
    ASSERT_TRUE(lease.ok());
    used = (*lease)->raw();
    auto kept = (*lease)->cached("SELECT path FROM scan_roots ORDER BY id");
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(*(*kept)->step());  // the first of two rows; the statement stays running
  }
  add_root("/c");
  auto lease = connections->take();
  ASSERT_TRUE(lease.ok());
  EXPECT_EQ((*lease)->raw(), used) << "the connection was not reused";
  EXPECT_EQ(count_roots(**lease), 3);
}

TEST_F(ReadingConnectionsTest, AFailureToOpenCarriesTheDatabaseMessage) {
  auto connections = ReadingConnections::create(dir / "missing" / "folder" / kDatabaseFileName);
  auto lease = connections->take();
  ASSERT_FALSE(lease.ok());
  EXPECT_EQ(lease.error(), "unable to open database file");
}

}  // namespace
}  // namespace pindor
