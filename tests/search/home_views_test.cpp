// The small views of the home page: totals, favourites by path and the extension list.
#include <gtest/gtest.h>

#include "search/dashboard_stats.h"
#include "search/favourites.h"
#include "search/file_extensions.h"
#include "search_fixture.h"

namespace pindor {
namespace {

using testing::IndexFixture;
using Strings = std::vector<std::string>;

using HomeViewsTest = IndexFixture;

TEST_F(HomeViewsTest, DashboardTotals) {
  auto empty = load_dashboard_stats(db_);
  ASSERT_TRUE(empty.ok()) << empty.error();
  // An empty index gives zero counts and no latest index time, which the JSON writes as null.
  EXPECT_EQ(*empty, (DashboardStats{0, 0, std::nullopt, 0}));
  EXPECT_EQ(to_json(*empty).dump(),
            R"({"folder_count":0,"file_count":0,"latest_indexed_at":null,"total_size_bytes":0})");

  // Two rows of chosen sizes under "/r", plus one real file whose five-byte contents set its size.
  add_scan_root("/r");
  add_row("/r/a.txt", 1, std::nullopt, 500, "/r", 40);
  add_row("/r/b.txt", 1, std::nullopt, 700, "/r", 2);
  add_file("c.txt", 1, "", "hello");
  auto stats = load_dashboard_stats(db_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->folder_count, 2);  // "/r" and the real file's temp folder
  EXPECT_EQ(stats->file_count, 3);
  EXPECT_GT(*stats->latest_indexed_at, 700);  // the real file was indexed now
  // 40 and 2 from the two rows plus 5 for "hello" gives 47.
  EXPECT_EQ(stats->total_size_bytes, 47);

  // db_ is moved into the shared connection and not used again; the command over it must give the
  // same totals as the direct load.
  SharedDatabase shared(std::move(db_), dir_ / "index.sqlite");
  auto served = dashboard_stats(shared);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(*served, *stats);
}

TEST_F(HomeViewsTest, FavouritesByPath) {
  const std::string a = add_file("fav/a.txt", 10);
  const std::string b = add_file("fav/b.txt", 20);
  struct Case {
    const char* what;
    Strings paths;
    Strings found;
  };
  Strings many(250, "/not/indexed");
  // Index 199 is the last position read, so a is the only path of this list that is found.
  many[199] = a;
  many[200] = b;  // the 201st path is never looked up
  const Case cases[] = {
      {"list order, gaps skipped", {b, "/missing", a}, {b, a}},
      {"repeats give the record twice", {a, a}, {a, a}},
      {"empty list", {}, {}},
      {"first 200 only", many, {a}},
  };
  for (const auto& c : cases) {
    auto r = files_by_paths_in(db_, c.paths);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(paths(*r), c.found) << c.what;
  }
  SharedDatabase shared(std::move(db_), dir_ / "index.sqlite");
  auto served = files_by_paths({a}, shared);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(paths(*served), Strings{a});
}

TEST_F(HomeViewsTest, ExtensionsMostFrequentFirstTiesAscending) {
  // One transaction around the hundred inserts, so they commit together.
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  for (const char* p : {"/r/1.pdf", "/r/2.doc", "/r/3.txt", "/r/4.txt", "/r/5.txt", "/r/6", "/r/7",
                        "/r/8", "/r/9", "/r/.hidden"}) {
    add_row(p, 1);
  }
  // Ninety extensions used once each push the distinct count past the length of the list.
  for (int i = 0; i < 90; ++i) add_row("/r/x." + std::to_string(1000 + i), 1);
  ASSERT_TRUE(db_.exec("COMMIT").ok());
  auto r = load_file_extensions(db_);
  ASSERT_TRUE(r.ok()) << r.error();
  // Of 93 distinct extensions only 80 come back: txt first by count, then the ties of one in
  // ascending text order, where digit strings sort before doc and pdf.
  ASSERT_EQ(r->size(), 80u);
  EXPECT_EQ(Strings(r->begin(), r->begin() + 4), (Strings{"txt", "1000", "1001", "1002"}));
  // Files without an extension, ".hidden" among them, never show up as an empty entry.
  EXPECT_EQ(std::count(r->begin(), r->end(), ""), 0);

  // GLOB '[0-9]*' drops the ninety rows whose extension starts with a digit, leaving txt ahead of
  // the tie doc, pdf.
  ASSERT_TRUE(db_.exec("DELETE FROM files WHERE extension GLOB '[0-9]*'").ok());
  SharedDatabase shared(std::move(db_), dir_ / "index.sqlite");
  auto served = list_file_extensions(shared);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(*served, (Strings{"txt", "doc", "pdf"}));
}

}  // namespace
}  // namespace pindor
