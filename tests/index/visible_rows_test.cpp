#include "index/visible_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "index_fixture.h"

namespace pindor {
namespace {

class VisibleRowsTest : public testing::IndexFixture {
 protected:
  void insert_row(const std::string& path, const std::string& source_root) {
    auto stmt = db_.prepare(
        "INSERT INTO files (path, name, extension, size_bytes, indexed_at, source_root, "
        "search_tokens) VALUES (?1, 'n', '', 0, 0, ?2, '')");
    ASSERT_TRUE(stmt.ok());
    stmt->bind(1, std::string_view(path)).bind(2, std::string_view(source_root));
    ASSERT_TRUE(stmt->run().ok());
  }

  // path -> source_root of the rows the SQL condition selects.
  std::map<std::string, std::string> selected(const VisibleRows& visible) {
    auto stmt =
        db_.prepare("SELECT path, source_root FROM files WHERE " + visible.sql_condition(1));
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    std::map<std::string, std::string> out;
    if (!stmt.ok()) return out;
    visible.bind(*stmt, 1);
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row.ok()) << row.error();
      if (!row.ok() || !*row) break;
      out[stmt->column_text(0)] = stmt->column_text(1);
    }
    return out;
  }
};

// The rows of a folder that is no longer a root stayed searchable while their removal ran, and
// for good when it was cut short. Reads now leave them out, unless a root would record them:
// those are shown under that root, as the removal will leave them. The condition that
// statements add selects exactly the rows shown.
TEST_F(VisibleRowsTest, RowsOfRemovedRootsAreLeftOutUnlessARootWouldRecordThem) {
  const std::string live = "/h/live";
  const std::string refused_live = "/h/live/node_modules/pkg2";
  add_root_row(live, 1);
  add_root_row(refused_live, 2);
  struct Case {
    std::string path;
    std::string source_root;
    const char* shown_under;  // null: left out
  };
  const Case cases[] = {
      {"/h/live/a.txt", live, "/h/live"},
      {"/h/live/.dot/hidden-but-recorded.txt", live, "/h/live"},
      {"/h/live/gone/x.txt", "/h/live/gone", "/h/live"},
      {"/h/live/gone/deeper/x2.txt", "/h/live/gone", "/h/live"},
      {"/h/live/node_modules/pkg/y.txt", "/h/live/node_modules/pkg", nullptr},
      {"/h/live/.hid/h/z.txt", "/h/live/.hid/h", nullptr},
      {"/h/live/Library/l/z.txt", "/h/live/Library/l", nullptr},
      {"/h/live/node_modules/pkg2/inner/w.txt", "/h/live/node_modules/pkg2/inner",
       "/h/live/node_modules/pkg2"},
      {"/h/other/o.txt", "/h/other", nullptr},
      {"/h/live/b.txt", "/h", "/h/live"},
      {"/h/c.txt", "/h", nullptr},
      {"/h/livery/d.txt", "/h", nullptr},
      {"/h/undone.txt", "", ""},
  };
  for (const Case& c : cases) insert_row(c.path, c.source_root);

  auto visible = VisibleRows::read(db_);
  ASSERT_TRUE(visible.ok()) << visible.error();
  EXPECT_FALSE(visible->all());
  EXPECT_EQ(visible->removed_roots(),
            (std::vector<std::string>{"/h", "/h/live/.hid/h", "/h/live/Library/l", "/h/live/gone",
                                      "/h/live/node_modules/pkg", "/h/live/node_modules/pkg2/inner",
                                      "/h/other"}));
  std::map<std::string, std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileRecord record;
    record.path = c.path;
    record.source_root = c.source_root;
    const bool shown = visible->show(record);
    EXPECT_EQ(shown, c.shown_under != nullptr);
    if (!c.shown_under) continue;
    EXPECT_EQ(record.source_root, c.shown_under);
    expected[c.path] = c.source_root;  // the statement reads the row as it is stored
  }
  EXPECT_EQ(selected(*visible), expected);

  // Once no row of a removed root is left, nothing is left out and statements add nothing.
  ASSERT_TRUE(db_.exec("DELETE FROM files WHERE source_root NOT IN (SELECT path FROM scan_roots) "
                       "AND source_root != ''")
                  .ok());
  visible = VisibleRows::read(db_);
  ASSERT_TRUE(visible.ok());
  EXPECT_TRUE(visible->all());
  EXPECT_EQ(visible->sql_condition(1), "1");
  EXPECT_EQ(selected(*visible).size(), 3u);
}

// With every root removed, only the rows recorded under no root are shown.
TEST_F(VisibleRowsTest, WithoutRootsOnlyRowsOfNoRootAreShown) {
  insert_row("/h/a.txt", "/h");
  insert_row("/h/b.txt", "");
  auto visible = VisibleRows::read(db_);
  ASSERT_TRUE(visible.ok());
  EXPECT_EQ(selected(*visible), (std::map<std::string, std::string>{{"/h/b.txt", ""}}));
}

}  // namespace
}  // namespace pindor
