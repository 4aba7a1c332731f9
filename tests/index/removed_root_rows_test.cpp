#include "index/removed_root_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "core/write_turns.h"
#include "index/indexer.h"
#include "index_fixture.h"
#include "testing/scratch_mount.h"

namespace pindor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The rows each commit of `db` deleted and changed, in commit order.
class ChangesPerCommit {
 public:
  explicit ChangesPerCommit(Database& db) : db_(db) {
    sqlite3_update_hook(
        db_.raw(),
        [](void* self, int, const char*, const char* table, sqlite3_int64) {
          if (std::string_view(table) == "files") ++static_cast<ChangesPerCommit*>(self)->pending_;
        },
        this);
    sqlite3_commit_hook(
        db_.raw(),
        [](void* self) {
          auto* tally = static_cast<ChangesPerCommit*>(self);
          if (tally->pending_ > 0) tally->per_commit_.push_back(std::exchange(tally->pending_, 0));
          return 0;
        },
        this);
  }
  ~ChangesPerCommit() {
    sqlite3_update_hook(db_.raw(), nullptr, nullptr);
    sqlite3_commit_hook(db_.raw(), nullptr, nullptr);
  }
  ChangesPerCommit(const ChangesPerCommit&) = delete;
  ChangesPerCommit& operator=(const ChangesPerCommit&) = delete;

  const std::vector<int>& per_commit() const { return per_commit_; }

 private:
  Database& db_;
  int pending_ = 0;
  std::vector<int> per_commit_;
};

class RemovedRootRowsTest : public testing::IndexFixture {
 protected:
  // `count` rows below `folder`, recorded under `source_root`.
  void insert_rows(const fs::path& folder, int count, const std::string& source_root) {
    ASSERT_TRUE(db_.exec("BEGIN").ok());
    auto stmt = db_.prepare(
        "INSERT INTO files (path, name, extension, size_bytes, indexed_at, source_root, "
        "search_tokens) VALUES (?1, 'n', '', 0, 0, ?2, '')");
    ASSERT_TRUE(stmt.ok());
    for (int i = 0; i < count; ++i) {
      const std::string path = (folder / ("f" + std::to_string(i))).native();
      stmt->bind(1, std::string_view(path)).bind(2, std::string_view(source_root));
      ASSERT_TRUE(stmt->run().ok());
      stmt->reset();
    }
    ASSERT_TRUE(db_.exec("COMMIT").ok());
  }

  size_t rows_under(const std::string& source_root) {
    size_t n = 0;
    for (const auto& [path, root] : rows()) n += root == source_root;
    return n;
  }

  std::vector<std::string> errors_;
  RemovedRootRows::ErrorSink sink() {
    return [this](const std::string&, std::string m) { errors_.push_back(std::move(m)); };
  }
};

// Removing a folder of 200,000 files deleted all its rows in one transaction: every other
// writer waited for the whole of it, past its busy timeout. The rows go a batch per
// transaction now; those of roots still listed, and rows recorded under no root, stay.
TEST_F(RemovedRootRowsTest, ARemovedRootsRowsGoAtMostABatchPerTransaction) {
  const auto gone = dir_ / "gone";
  const auto kept = folder("kept");
  add_root_row(kept, 1);
  insert_rows(gone, 1201, gone.native());
  insert_rows(kept, 3, kept.native());
  insert_rows(dir_ / "unrooted", 2, "");

  auto removed = removed_roots_with_rows(db_);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(*removed, std::vector<std::string>{gone.native()});

  RemovedRootRows rows(db_, sink(), {});
  {
    ChangesPerCommit tally(db_);
    EXPECT_EQ(rows.remove(gone.native()), RemovedRootRows::Outcome::kDone);
    EXPECT_EQ(tally.per_commit(), (std::vector<int>{500, 500, 201}));
  }
  EXPECT_EQ(rows.rows_removed(), 1201u);
  EXPECT_EQ(rows_under(gone.native()), 0u);
  EXPECT_EQ(rows_under(kept.native()), 3u);
  EXPECT_EQ(rows_under(""), 2u);
  EXPECT_EQ(errors_, std::vector<std::string>{});
  removed = removed_roots_with_rows(db_);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->empty());
}

// Rows that another root covers are moved to the oldest such root, batch by batch, whether
// that root lies inside the removed one or holds it; the others go.
TEST_F(RemovedRootRowsTest, RowsAnotherRootCoversMoveToTheOldestOfThem) {
  const auto outer = folder("outer");
  const auto removed = outer / "removed";
  const auto inner = folder("outer/removed/inner");
  struct Case {
    const char* name;
    std::vector<fs::path> roots;  // oldest first
    size_t moved;
    std::map<std::string, size_t> after;
  };
  const Case cases[] = {
      {"a root inside it", {inner}, 400, {{inner.native(), 400}, {"", 0}}},
      {"a root holding it", {outer}, 700, {{outer.native(), 700}}},
      {"both, the inner one older",
       {inner, outer},
       700,
       {{inner.native(), 400}, {outer.native(), 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec("DELETE FROM files; DELETE FROM scan_roots").ok());
    int64_t added = 1;
    for (const auto& r : c.roots) add_root_row(r, added++);
    insert_rows(inner, 400, removed.native());
    insert_rows(removed / "elsewhere", 300, removed.native());

    RemovedRootRows rows(db_, sink(), {});
    EXPECT_EQ(rows.remove(removed.native()), RemovedRootRows::Outcome::kDone);
    EXPECT_EQ(rows.rows_moved(), c.moved);
    EXPECT_EQ(rows.rows_removed(), 700 - c.moved);
    EXPECT_EQ(rows_under(removed.native()), 0u);
    for (const auto& [root, count] : c.after) EXPECT_EQ(rows_under(root), count) << root;
  }
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

// Removing an inner root handed every row below another root's path to that root, also the
// rows below a folder that root's walk never enters ("node_modules", a hidden folder): they
// stayed searchable and counted, its watcher ignored changes to them, and only its next pass
// removed them. A row now moves only to the oldest root that would record it, and goes when no
// root would.
TEST_F(RemovedRootRowsTest, RowsNoRootWouldRecordGoThoughARootsPathHoldsThem) {
  const auto outer = folder("outer");
  const auto modules = folder("outer/node_modules");
  struct Case {
    const char* removed;                     // below outer
    std::vector<fs::path> roots;             // oldest first
    std::optional<fs::path> recorded_under;  // none: the rows go
  };
  const Case cases[] = {
      {"plain/p", {outer}, outer},
      {"node_modules/pkg", {outer}, std::nullopt},
      {".hid/h", {outer}, std::nullopt},
      {"Library/x", {outer}, std::nullopt},
      {"plain/.cache/c", {outer}, std::nullopt},
      {"Tools.app/t", {outer}, std::nullopt},
      // A root inside the refused folder records them, though the outer root is older.
      {"node_modules/pkg", {outer, modules}, modules},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    ASSERT_TRUE(db_.exec("DELETE FROM files; DELETE FROM scan_roots").ok());
    int64_t added = 1;
    for (const auto& r : c.roots) add_root_row(r, added++);
    const fs::path removed = outer / c.removed;
    insert_rows(removed, 3, removed.native());
    insert_rows(removed / ".below", 2, removed.native());  // no root records these

    RemovedRootRows removal(db_, sink(), {});
    EXPECT_EQ(removal.remove(removed.native()), RemovedRootRows::Outcome::kDone);
    EXPECT_EQ(rows_under(removed.native()), 0u);
    const size_t recorded = c.recorded_under ? 3 : 0;
    EXPECT_EQ(removal.rows_moved(), recorded);
    EXPECT_EQ(removal.rows_removed(), 5 - recorded);
    EXPECT_EQ(rows().size(), recorded);
    if (c.recorded_under) {
      EXPECT_EQ(rows_under(c.recorded_under->native()), recorded);
    }
  }
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

// A folder removed and added again while its rows go keeps the rows not yet gone (the pass
// that adding it starts checks them); a removal cut short, by the end of the process for one,
// leaves its folder listed among the removed ones, and the next removal finishes it.
TEST_F(RemovedRootRowsTest, ARemovalCutShortLeavesTheRestForTheNextOne) {
  const auto root = dir_ / "root";
  struct Case {
    const char* name;
    bool add_again;  // at the second batch; else the removal is stopped there
    RemovedRootRows::Outcome outcome;
  };
  const Case cases[] = {
      {"added again", true, RemovedRootRows::Outcome::kAddedAgain},
      {"stopped", false, RemovedRootRows::Outcome::kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec("DELETE FROM files; DELETE FROM scan_roots").ok());
    insert_rows(root, 1200, root.native());
    int asked = 0;
    RemovedRootRows rows(db_, sink(), [&] {
      if (++asked < 2) return false;
      if (!c.add_again) return true;
      // Between two batches, as the window's "add_scan_root" would.
      auto other = open_connection(db_path_);
      EXPECT_TRUE(other.ok());
      EXPECT_TRUE(
          other->exec("INSERT INTO scan_roots (path, added_at) VALUES ('" + root.native() + "', 5)")
              .ok());
      return false;
    });
    EXPECT_EQ(rows.remove(root.native()), c.outcome);
    EXPECT_EQ(rows_under(root.native()), 700u);

    auto listed = removed_roots_with_rows(db_);
    ASSERT_TRUE(listed.ok());
    if (c.add_again) {
      EXPECT_TRUE(listed->empty());
      continue;
    }
    EXPECT_EQ(*listed, std::vector<std::string>{root.native()});
    RemovedRootRows next(db_, sink(), {});
    EXPECT_EQ(next.remove(root.native()), RemovedRootRows::Outcome::kDone);
    EXPECT_EQ(next.rows_removed(), 700u);
    EXPECT_EQ(rows_under(root.native()), 0u);
  }
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

// The window's own writes (a command on the shared connection) waited for the whole removal;
// one that starts waiting during the first batch now gets in right after it and sees exactly
// one batch gone.
TEST_F(RemovedRootRowsTest, AWriterWaitingDuringTheRemovalGetsInAtTheNextBatch) {
  const auto root = dir_ / "root";
  insert_rows(root, 2000, root.native());
  ASSERT_TRUE(db_.exec("CREATE TABLE seen (files INTEGER)").ok());
  auto own = open_connection(db_path_);
  ASSERT_TRUE(own.ok());
  auto other = open_connection(db_path_);
  ASSERT_TRUE(other.ok());
  // At the first row the removal changes, the other writer starts and waits for the lock.
  testing::WriterAtFirstChange writer(*own, *other);
  RemovedRootRows rows(*own, sink(), {});
  EXPECT_EQ(rows.remove(root.native()), RemovedRootRows::Outcome::kDone);
  EXPECT_EQ(writer.seen_files(), 2000 - static_cast<int64_t>(kPassBatchSize));
  EXPECT_EQ(errors_, std::vector<std::string>{});
}

// What start-up asks for: the rows that a removal cut short by the end of the process left
// behind go, on the indexer's thread, and the window hears of it.
TEST_F(RemovedRootRowsTest, TheIndexerRemovesRowsLeftOfRemovedRoots) {
  const auto kept = folder("kept");
  add_root_row(kept, 1);
  insert_rows(dir_ / "gone", 600, (dir_ / "gone").native());
  insert_rows(kept / "sub", 2, (dir_ / "gone").native());
  insert_rows(kept, 1, kept.native());
  Indexer indexer(db_path_, recorder_.emitter());
  indexer.remove_rows_of_removed_roots();
  ASSERT_TRUE(indexer.wait_until_idle(60s));
  EXPECT_EQ(rows_under((dir_ / "gone").native()), 0u);
  EXPECT_EQ(rows_under(kept.native()), 3u);
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 1u);
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{});

  // Nothing left: nothing is written and no event sent.
  indexer.remove_rows_of_removed_roots();
  ASSERT_TRUE(indexer.wait_until_idle(60s));
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 1u);
}

// A database on a tmpfs holding 1,500 rows of the folder `gone`, which is no scan root, and a
// filler that leaves no room for the log: every write fails with "database or disk is full"
// until free_space().
class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder)
      : disk_(folder, false, "6m"), gone_((folder.parent_path() / "gone").native()) {}

  // False when the tmpfs could not be mounted (a test then skips).
  bool fill() {
    if (!disk_.mounted()) return false;
    auto db = open_connection(db_path());
    EXPECT_TRUE(db.ok()) << db.error();
    if (!db.ok()) return false;
    db_ = std::move(*db);
    EXPECT_TRUE(initialize_db(db_).ok());
    auto stmt = db_.prepare(
        "INSERT INTO files (path, name, extension, size_bytes, indexed_at, source_root, "
        "search_tokens) VALUES (?1, 'n', '', 0, 0, ?2, '')");
    EXPECT_TRUE(db_.exec("BEGIN").ok());
    for (int i = 0; i < 1500; ++i) {
      const std::string path = gone_ + "/folder/file " + std::to_string(i) + ".txt";
      stmt->bind(1, std::string_view(path)).bind(2, std::string_view(gone_));
      EXPECT_TRUE(stmt->run().ok());
      stmt->reset();
    }
    EXPECT_TRUE(db_.exec("COMMIT").ok());
    auto checkpoint = db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_TRUE(checkpoint.ok()) << checkpoint.error();
    std::ofstream out(filler(), std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
    return true;
  }

  void free_space() { std::filesystem::remove(filler()); }

  int64_t rows_left() {
    auto stmt = db_.prepare("SELECT count(*) FROM files");
    return *stmt->step() ? stmt->column_int64(0) : -1;
  }

  std::filesystem::path db_path() const { return disk_.path() / "pindor.sqlite"; }
  const std::string& gone() const { return gone_; }
  Database& db() { return db_; }
  std::string message() const {
    return "Could not remove the files of " + gone_ + " from the index: database or disk is full";
  }

 private:
  std::filesystem::path filler() const { return disk_.path() / "filler"; }

  testing::ScratchMount disk_;
  std::string gone_;
  Database db_;
};

bool has_event(const std::vector<testing::RecordedEvent>& events, const std::string& name) {
  for (const auto& e : events) {
    if (e.name == name) return true;
  }
  return false;
}

// With the database on a full disk the removal stopped at its first failing batch for good,
// with only "database or disk is full" in the status, no "index-status" event, and
// "index-updated" sent as if it had ended. It now says which folder's files are left, once
// however often it tries again, tries again while the folder is still no root, and sends
// "index-updated" when the rows have gone.
TEST_F(RemovedRootRowsTest, ARemovalStoppedByAFullDiskIsReportedOnceAndEndsOnceSpaceIsFree) {
  FullDisk disk(dir_ / "disk");
  if (!disk.fill()) GTEST_SKIP() << "needs root to mount a tmpfs";
  Indexer indexer(disk.db_path(), recorder_.emitter(), {}, std::chrono::milliseconds(20));
  indexer.remove_rows_of_removed_roots();
  auto reported = [&](const std::vector<testing::RecordedEvent>& events) {
    for (const auto& e : events) {
      if (e.name == kIndexStatusEvent &&
          e.payload["errors"] == nlohmann::json::array({disk.message()})) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(recorder_.wait_for(reported, 60s)) << indexer.status().errors.size();
  // Tried a few times more, still failing.
  ASSERT_TRUE(eventually([&] { return indexer.removal_runs() >= 4; }, 60s));
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{disk.message()});
  EXPECT_EQ(recorder_.count(kIndexStatusEvent), 1u);
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 0u);
  EXPECT_GT(disk.rows_left(), 0);

  disk.free_space();
  ASSERT_TRUE(recorder_.wait_for(
      [](const auto& events) { return has_event(events, kIndexUpdatedEvent); }, 60s));
  EXPECT_EQ(disk.rows_left(), 0);
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{disk.message()});
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 1u);
}

// Once the folder is a scan root again (added back while the disk was full), the next try
// leaves its rows to the pass that adding it starts, and ends the tries, space or not.
TEST_F(RemovedRootRowsTest, AFailedRemovalStopsTryingOnceItsFolderIsARootAgain) {
  FullDisk disk(dir_ / "disk");
  if (!disk.fill()) GTEST_SKIP() << "needs root to mount a tmpfs";
  // Tries far apart: the test asks for the next one itself.
  Indexer indexer(disk.db_path(), recorder_.emitter(), {}, std::chrono::minutes(10));
  indexer.remove_rows_of_removed_roots();
  ASSERT_TRUE(eventually([&] { return indexer.removal_runs() == 1; }, 60s));
  ASSERT_EQ(recorder_.count(kIndexStatusEvent), 1u);
  const int64_t left = disk.rows_left();
  ASSERT_GT(left, 0);
  disk.free_space();
  auto stmt = disk.db().prepare("INSERT INTO scan_roots (path, added_at) VALUES (?1, 1)");
  ASSERT_TRUE(stmt.ok());
  stmt->bind(1, std::string_view(disk.gone()));
  ASSERT_TRUE(stmt->run().ok());
  indexer.remove_rows_of_removed_roots();
  ASSERT_TRUE(eventually([&] { return indexer.removal_runs() == 2; }, 60s));
  EXPECT_EQ(disk.rows_left(), left);
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 0u);
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{disk.message()});
}

}  // namespace
}  // namespace pindor
