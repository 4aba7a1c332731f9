#include "index/scan_roots.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "index/folder_watcher.h"
#include "index_fixture.h"
#include "testing/held_statements.h"

namespace pindor {
namespace {

using testing::write_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ScanRootsTest : public testing::IndexFixture {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    auto db = open_connection(db_path_);
    ASSERT_TRUE(db.ok());
    shared_ = std::make_unique<SharedDatabase>(std::move(*db), db_path_);
    indexer_ = std::make_unique<Indexer>(db_path_, recorder_.emitter(), testing::quick_watch());
  }
  void TearDown() override { indexer_.reset(); }

  std::vector<std::string> root_paths(const std::vector<ScanRoot>& roots) {
    std::vector<std::string> out;
    for (const auto& r : roots) out.push_back(r.path);
    return out;
  }

  void insert_file_row(const fs::path& path, const std::string& source_root) {
    auto stmt = db_.prepare(
        "INSERT INTO files (path, name, extension, size_bytes, indexed_at, source_root, "
        "search_tokens) VALUES (?1, 'n', '', 0, 0, ?2, '')");
    stmt->bind(1, std::string_view(path.native())).bind(2, std::string_view(source_root));
    ASSERT_TRUE(stmt->run().ok());
  }

  std::unique_ptr<SharedDatabase> shared_;
  std::unique_ptr<Indexer> indexer_;
};

TEST_F(ScanRootsTest, AddStoresTheCanonicalFolderAndIndexesIt) {
  const auto real = folder("real");
  write_file(real / "a.txt");
  fs::create_directory_symlink(real, dir_ / "link");
  auto roots = add_scan_root((dir_ / "link" / "..").native() + "/link", *shared_, *indexer_);
  ASSERT_TRUE(roots.ok()) << roots.error();
  EXPECT_EQ(root_paths(*roots), std::vector<std::string>{real.native()});
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  EXPECT_TRUE(has(real / "a.txt"));

  // Adding it again keeps the first row and still returns the list.
  const int64_t first_added = (*roots)[0].added_at;
  roots = add_scan_root(real.native(), *shared_, *indexer_);
  ASSERT_TRUE(roots.ok());
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ((*roots)[0].added_at, first_added);
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
}

TEST_F(ScanRootsTest, AddRefusesFilesAndMissingPaths) {
  write_file(dir_ / "file.txt");
  auto file = add_scan_root((dir_ / "file.txt").native(), *shared_, *indexer_);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Please choose an existing folder.");
  auto missing = add_scan_root((dir_ / "nope").native(), *shared_, *indexer_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Could not read folder: No such file or directory (os error 2)");
  EXPECT_EQ(recorder_.pass_starts(), 0u);
}

TEST_F(ScanRootsTest, ListIsNewestFirst) {
  add_root_row(folder("older"), 100);
  add_root_row(folder("newer"), 200);
  auto roots = list_scan_roots(*shared_);
  ASSERT_TRUE(roots.ok());
  EXPECT_EQ(root_paths(*roots),
            (std::vector<std::string>{(dir_ / "newer").native(), (dir_ / "older").native()}));
  EXPECT_EQ(to_json(*roots)[0].dump().substr(0, 6), R"({"id":)");
}

TEST_F(ScanRootsTest, RemoveDeletesOnlyThatRootsRows) {
  const auto a = folder("a");
  const auto b = folder("b");
  add_root_row(a, 1);
  add_root_row(b, 2);
  insert_file_row(a / "x", a.native());
  insert_file_row(b / "y", b.native());
  insert_file_row(a / "migrated", "");
  auto roots = remove_scan_root(1, *shared_, *indexer_);
  ASSERT_TRUE(roots.ok()) << roots.error();
  EXPECT_EQ(root_paths(*roots), std::vector<std::string>{b.native()});
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  EXPECT_EQ(paths(), (std::set<std::string>{(b / "y").native(), (a / "migrated").native()}));
  EXPECT_EQ(recorder_.pass_starts(), 0u);

  // An unknown id changes nothing and is no error.
  roots = remove_scan_root(99, *shared_, *indexer_);
  ASSERT_TRUE(roots.ok());
  EXPECT_EQ(roots->size(), 1u);
}

TEST_F(ScanRootsTest, RemovingANestedRootKeepsWhatAnotherRootCovers) {
  const auto outer = folder("outer");
  const auto inner = folder("outer/inner");
  const auto deeper = folder("outer/inner/deeper");
  add_root_row(outer, 1);   // id 1, oldest
  add_root_row(inner, 2);   // id 2
  add_root_row(deeper, 3);  // id 3
  insert_file_row(inner / "i.txt", inner.native());
  insert_file_row(deeper / "d.txt", inner.native());
  insert_file_row(outer / "o.txt", outer.native());
  insert_file_row(deeper / "under-outer.txt", outer.native());

  // Inner goes: its rows stay, under the oldest root that covers them (outer).
  ASSERT_TRUE(remove_scan_root(2, *shared_, *indexer_).ok());
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  auto r = rows();
  EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(r[(inner / "i.txt").native()], outer.native());
  EXPECT_EQ(r[(deeper / "d.txt").native()], outer.native());

  // Outer goes: only what deeper covers stays, recorded under deeper.
  ASSERT_TRUE(remove_scan_root(1, *shared_, *indexer_).ok());
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  r = rows();
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r[(deeper / "d.txt").native()], deeper.native());
  EXPECT_EQ(r[(deeper / "under-outer.txt").native()], deeper.native());
}

// Scan roots O, then O/node_modules/pkg, O/.hid/h and O/plain/p, all indexed: removing the
// three inner ones left 10 rows where O's own walk gives 4, and the watcher over O ignored
// changes to the 6 it never records. The rows now end as O's walk records them, and the
// watcher keeps those current.
TEST_F(ScanRootsTest, RemovingInnerRootsBelowRefusedFoldersLeavesOnlyWhatTheOuterRootRecords) {
  const auto o = folder("O");
  write_file(o / "top.txt");
  const char* inner_roots[] = {"node_modules/pkg", ".hid/h", "plain/p"};
  for (const char* inner : inner_roots) {
    for (int i = 1; i <= 3; ++i) write_file(o / inner / ("f" + std::to_string(i) + ".txt"));
  }
  ASSERT_TRUE(add_scan_root(o.native(), *shared_, *indexer_).ok());
  ASSERT_TRUE(indexer_->wait_until_idle(60s));
  for (const char* inner : inner_roots) {
    ASSERT_TRUE(add_scan_root((o / inner).native(), *shared_, *indexer_).ok());
  }
  ASSERT_TRUE(indexer_->wait_until_idle(60s));
  ASSERT_EQ(paths().size(), 10u);

  auto roots = list_scan_roots(*shared_);
  ASSERT_TRUE(roots.ok());
  for (const auto& root : *roots) {
    if (root.path == o.native()) continue;
    ASSERT_TRUE(remove_scan_root(root.id, *shared_, *indexer_).ok());
  }
  ASSERT_TRUE(indexer_->wait_until_idle(60s));
  std::map<std::string, std::string> expected = {{(o / "top.txt").native(), o.native()}};
  for (int i = 1; i <= 3; ++i) {
    expected[(o / "plain/p" / ("f" + std::to_string(i) + ".txt")).native()] = o.native();
  }
  EXPECT_EQ(rows(), expected);

  // O's watcher applies a change to a row it records; the removed roots' files stay out.
  write_file(o / "node_modules/pkg/f1.txt", "changed");
  write_file(o / "plain/p/f1.txt", "grown");
  auto size_of = [&](const fs::path& path) -> std::optional<int64_t> {
    auto stmt = db_.prepare("SELECT size_bytes FROM files WHERE path = ?1");
    stmt->bind(1, std::string_view(path.native()));
    if (!*stmt->step()) return std::nullopt;
    return stmt->column_int64(0);
  };
  EXPECT_TRUE(eventually([&] { return size_of(o / "plain/p/f1.txt") == 5; }, 30s));
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ScanRootsTest, RemovingTheLastRootEndsWatching) {
  const auto root = folder("root");
  auto added = add_scan_root(root.native(), *shared_, *indexer_);
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  write_file(root / "seen.txt");
  ASSERT_TRUE(eventually([&] { return has(root / "seen.txt"); }));
  ASSERT_TRUE(remove_scan_root((*added)[0].id, *shared_, *indexer_).ok());
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  EXPECT_TRUE(paths().empty());
  write_file(root / "unseen.txt");
  // A watched root's marker, written after: once its row is there, a watch on the removed
  // root would have reported the file before it.
  const auto other = folder("other");
  ASSERT_TRUE(add_scan_root(other.native(), *shared_, *indexer_).ok());
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  write_file(root / "unseen2.txt");
  write_file(other / "marker.txt");
  ASSERT_TRUE(eventually([&] { return has(other / "marker.txt"); }));
  EXPECT_EQ(paths(), std::set<std::string>{(other / "marker.txt").native()});
}

// Removing a large folder kept the window from answering until all its rows were gone. The
// command now answers with the new list while they still go, on the indexer's thread (held
// here inside the database), and the window hears "index-updated" once they have.
TEST_F(ScanRootsTest, RemoveAnswersWhileTheRootsRowsStillGo) {
  const auto a = folder("a");
  const auto b = folder("b");
  add_root_row(a, 1);
  add_root_row(b, 2);
  insert_file_row(a / "x", a.native());
  insert_file_row(b / "y", b.native());
  testing::HeldStatements held(testing::HeldStatements::Holding::kButTheMakingThread);
  auto roots = remove_scan_root(1, *shared_, *indexer_);
  ASSERT_TRUE(roots.ok()) << roots.error();
  EXPECT_EQ(root_paths(*roots), std::vector<std::string>{b.native()});
  ASSERT_TRUE(held.wait_until_holding());
  EXPECT_TRUE(has(a / "x"));
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 0u);
  held.release();
  ASSERT_TRUE(indexer_->wait_until_idle(20s));
  EXPECT_EQ(paths(), std::set<std::string>{(b / "y").native()});
  EXPECT_EQ(recorder_.count(kIndexUpdatedEvent), 1u);
}

// A folder removed and added back at once, while its rows go, ends with every file indexed,
// whether the removal was done, half done or not begun when it came back.
TEST_F(ScanRootsTest, ARootAddedBackWhileItsRowsGoKeepsEveryFile) {
  const auto root = folder("root");
  constexpr int kFiles = 1200;
  for (int i = 0; i < kFiles; ++i) write_file(root / ("f" + std::to_string(i) + ".txt"));
  auto added = add_scan_root(root.native(), *shared_, *indexer_);
  ASSERT_TRUE(added.ok()) << added.error();
  ASSERT_TRUE(indexer_->wait_until_idle(60s));
  ASSERT_EQ(paths().size(), static_cast<size_t>(kFiles));
  for (int round = 0; round < 3; ++round) {
    auto roots = list_scan_roots(*shared_);
    ASSERT_TRUE(roots.ok() && roots->size() == 1);
    ASSERT_TRUE(remove_scan_root((*roots)[0].id, *shared_, *indexer_).ok());
    ASSERT_TRUE(add_scan_root(root.native(), *shared_, *indexer_).ok());
    ASSERT_TRUE(indexer_->wait_until_idle(60s));
    auto r = rows();
    EXPECT_EQ(r.size(), static_cast<size_t>(kFiles)) << "round " << round;
    for (const auto& [path, source_root] : r) ASSERT_EQ(source_root, root.native()) << path;
  }
}

}  // namespace
}  // namespace pindor
