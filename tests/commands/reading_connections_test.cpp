#include "commands/reading_connections.h"

#include <gtest/gtest.h>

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
