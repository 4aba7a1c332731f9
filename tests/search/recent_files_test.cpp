/*
 * Tests how the recent-files reads pick and order the newest rows of the index: a limit clamped to
 * 1..500, a folder filter applied only within a bounded window of the newest rows, a recency key
 * that falls back from modification to creation to index time, extension and time-window filters,
 * and the command served over a shared connection. Each test builds its rows through IndexFixture,
 * and fill adds rows newer than any other row a test writes.
 */
#include "search/recent_files.h"

#include <gtest/gtest.h>

#include "search_fixture.h"

namespace pindor {
namespace {

using testing::IndexFixture;
using Strings = std::vector<std::string>;

class RecentFilesTest : public IndexFixture {
 protected:
  // `count` rows in /r/n, newer than anything else the tests add.
  void fill(int count) {
    // One transaction so the inserts commit together; times from 10,000 up keep these rows the
    // newest.
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    for (int i = 0; i < count; ++i) add_row("/r/n/" + std::to_string(i) + ".txt", 10'000 + i);
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }
};

TEST_F(RecentFilesTest, RowsReadAndReturnedByLimit) {
  // 1,100 newest rows in /r/n, below them one row in /r/old per position 1..1,100 older.
  fill(1'100);
  ASSERT_TRUE(db_.exec("BEGIN").ok());
  for (int i = 0; i < 1'100; ++i) add_row("/r/old/" + std::to_string(i) + ".txt", 5'000 - i);
  ASSERT_TRUE(db_.exec("COMMIT").ok());
  struct Case {
    int64_t limit;
    size_t returned;  // with no folder
  };
  // Limits below 1 give one row and limits above 500 give 500, so 600 and INT64_MAX both return
  // 500.
  const Case cases[] = {{10, 10},   {0, 1},           {-4, 1},       {300, 300},
                        {600, 500}, {INT64_MAX, 500}, {INT64_MIN, 1}};
  for (const auto& c : cases) {
    auto all = load_recent_files(db_, c.limit, std::nullopt);
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ(all->size(), c.returned) << "limit " << c.limit;
    // Only the newest 5 × limit rows (1..1,000) are examined: none of them is in /r/old.
    auto old = load_recent_files(db_, c.limit, "/r/old");
    ASSERT_TRUE(old.ok());
    EXPECT_TRUE(old->empty()) << "limit " << c.limit;
  }
  ASSERT_TRUE(db_.exec("DELETE FROM files WHERE path LIKE '/r/n/%' AND modified_at < 10950").ok());
  // 150 newest rows left in /r/n: limit 200 reads 1,000 rows, 850 of them in /r/old.
  auto old = load_recent_files(db_, 200, "/r/old/");
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old->size(), 200u);
  // /r/old/0.txt has the largest time of the old rows, 5,000, so it comes first.
  EXPECT_EQ(old->front().path, "/r/old/0.txt");
}

TEST_F(RecentFilesTest, NewestByModifiedElseCreatedElseIndexed) {
  add_row("/r/modified.txt", 300, 10, 1);
  add_row("/r/created.txt", std::nullopt, 400, 1);
  add_row("/r/indexed.txt", std::nullopt, std::nullopt, 350);
  const std::string real = add_file("docs/real.txt", 200);
  auto r = load_recent_files(db_, 10, std::nullopt);
  ASSERT_TRUE(r.ok());
  // Recency keys are 400 (created), 350 (indexed), 300 (modified, which wins over created 10) and
  // 200 (the real file's mtime), newest first.
  EXPECT_EQ(paths(*r), (Strings{"/r/created.txt", "/r/indexed.txt", "/r/modified.txt", real}));
  auto in_docs = load_recent_files(db_, 10, dir_.path().string() + "/docs");
  ASSERT_TRUE(in_docs.ok());
  EXPECT_EQ(paths(*in_docs), Strings{real});
}

TEST_F(RecentFilesTest, FiltersOfTheGeneralForm) {
  add_row("/r/a.PDF", 300);
  add_row("/r/b.txt", 200);
  add_row("/r/c.pdf", 100);
  add_row("/r/d.pdf", std::nullopt, std::nullopt, 50);
  // The lower bound 150 keeps a.PDF at 300 and drops c.pdf at 100 and d.pdf, keyed 50 by its index
  // time; "pdf" matches ".PDF" regardless of case.
  auto pdf = load_recent_files_with_filters(db_, 10, std::nullopt, {"pdf"}, TimeWindow{150, {}});
  ASSERT_TRUE(pdf.ok());
  EXPECT_EQ(paths(*pdf), Strings{"/r/a.PDF"});
  auto any_time = load_recent_files_with_filters(db_, 10, "/r", {"PDF"}, TimeWindow{});
  ASSERT_TRUE(any_time.ok());
  EXPECT_EQ(paths(*any_time), (Strings{"/r/a.PDF", "/r/c.pdf", "/r/d.pdf"}));
}

TEST_F(RecentFilesTest, SharedConnectionServesTheCommand) {
  add_row("/r/a.txt", 1);
  SharedDatabase shared(std::move(db_), dir_ / "index.sqlite");
  auto r = recent_files(5, shared);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(paths(*r), Strings{"/r/a.txt"});
}

}  // namespace
}  // namespace pindor
