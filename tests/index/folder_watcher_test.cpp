#include "index/folder_watcher.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "index/indexer.h"
#include "index/skip_rules.h"
#include "index_fixture.h"

namespace pindor {
namespace {

using testing::write_file;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FolderWatcherTest : public testing::IndexFixture {
 protected:
  // An indexer whose first pass has finished and whose watcher runs.
  std::unique_ptr<Indexer> start_indexer() {
    auto indexer = std::make_unique<Indexer>(db_path_, recorder_.emitter(), testing::quick_watch());
    indexer->reindex();
    EXPECT_TRUE(indexer->wait_until_idle(20s));
    indexer->rewatch();
    return indexer;
  }
};

// Holds the watcher's worker inside its first delivery that changed rows (in the
// "index-updated" it sends) until release(), so that the changes made meanwhile queue up. The
// hook keeps what it uses alive for as long as the recorder keeps the hook.
class DeliveryHold {
 public:
  explicit DeliveryHold(testing::RecordingEmitter& recorder) {
    recorder.set_hook([state = state_](const testing::RecordedEvent& e) {
      if (e.name == "index-updated" && state->first.exchange(false)) {
        state->entered.set_value();
        state->released.wait();
      }
    });
  }
  ~DeliveryHold() { release(); }
  DeliveryHold(const DeliveryHold&) = delete;
  DeliveryHold& operator=(const DeliveryHold&) = delete;

  // Whether the worker is held within a while.
  bool held() { return state_->entered.get_future().wait_for(10s) == std::future_status::ready; }
  void release() {
    if (!state_->released_once.exchange(true)) state_->release.set_value();
  }

 private:
  struct State {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    std::atomic<bool> released_once{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(FolderWatcherTest, CreatedRenamedAndDeletedReachTheTable) {
  const auto root = folder("root");
  write_file(root / "old-name.txt", "a");
  write_file(root / "docs" / "one.txt");
  write_file(root / "docs" / "sub" / "two.txt");
  add_root_row(root, 1);
  auto indexer = start_indexer();
  ASSERT_TRUE(has(root / "docs" / "sub" / "two.txt"));
  const size_t updates_before = recorder_.count("index-updated");

  write_file(root / "new.txt", "b");
  write_file(root / ".dotfile");  // the watcher tests only the folders above a file
  fs::rename(root / "old-name.txt", root / "new-name.txt");
  fs::remove_all(root / "docs");
  write_file(root / ".git" / "HEAD");
  write_file(root / "deep" / "node_modules" / "x.js");
  write_file(root / "~$open.docx");
  write_file(root / "download.part");

  // "deep" gets a watch as it appears; node_modules inside it is refused a watch, and the
  // walk of "deep" does not enter it.
  const std::set<std::string> wanted = {(root / "new.txt").native(), (root / ".dotfile").native(),
                                        (root / "new-name.txt").native()};
  ASSERT_TRUE(eventually([&] { return paths() == wanted; })) << "rows: " << paths().size();
  EXPECT_GT(recorder_.count("index-updated"), updates_before);
}

TEST_F(FolderWatcherTest, MovedInFolderIsWalkedAndThenWatched) {
  const auto outside = folder("outside");
  write_file(outside / "album" / "a.jpg");
  write_file(outside / "album" / "nested" / "b.jpg");
  write_file(outside / "album" / ".cache" / "c.bin");
  const auto root = folder("root");
  add_root_row(root, 1);
  auto indexer = start_indexer();

  fs::rename(outside / "album", root / "album");
  const auto a = root / "album" / "a.jpg";
  const auto b = root / "album" / "nested" / "b.jpg";
  ASSERT_TRUE(eventually([&] { return has(a) && has(b); }));
  EXPECT_FALSE(has(root / "album" / ".cache" / "c.bin"));

  // Its folders are watched now: a new file deep inside is seen on its own.
  write_file(root / "album" / "nested" / "later.jpg");
  ASSERT_TRUE(eventually([&] { return has(root / "album" / "nested" / "later.jpg"); }));
  // Moving it out again removes its rows.
  fs::rename(root / "album", outside / "album");
  ASSERT_TRUE(eventually([&] { return paths().empty(); }));
}

TEST_F(FolderWatcherTest, NewFoldersAreWatchedAsTheyAppear) {
  const auto root = folder("root");
  add_root_row(root, 1);
  auto indexer = start_indexer();
  write_file(root / "made" / "deeper" / "first.txt");
  // Past the batch that walks the new folders, so only the new watch can report the file.
  ASSERT_TRUE(eventually([&] { return has(root / "made" / "deeper" / "first.txt"); }));
  write_file(root / "made" / "deeper" / "file.txt");
  ASSERT_TRUE(eventually([&] { return has(root / "made" / "deeper" / "file.txt"); }));
}

TEST_F(FolderWatcherTest, FolderDeleteKeepsSiblingsDifferingInCaseOrByWildcards) {
  const auto root = folder("root");
  const char* removed[] = {"Docs", "a_b", "p%", "back\\slash"};
  const char* kept[] = {"docs", "axb", "p%q", "DOCS2", "back\\slashed"};
  for (const char* name : removed) write_file(root / name / "f.txt");
  for (const char* name : kept) write_file(root / name / "f.txt");
  add_root_row(root, 1);
  auto indexer = start_indexer();
  ASSERT_EQ(paths().size(), 9u);
  for (const char* name : removed) fs::remove_all(root / name);
  ASSERT_TRUE(eventually([&] { return paths().size() == 5u; })) << paths().size();
  for (const char* name : kept) EXPECT_TRUE(has(root / name / "f.txt")) << name;
}

TEST_F(FolderWatcherTest, SymbolicLinksAreNotFollowed) {
  const auto outside = folder("outside");
  write_file(outside / "secret.txt");
  write_file(outside / "tree" / "deep.txt");
  const auto root = folder("root");
  add_root_row(root, 1);
  auto indexer = start_indexer();
  fs::create_directory_symlink(outside / "tree", root / "tree-link");
  fs::create_symlink(outside / "secret.txt", root / "secret-link.txt");
  write_file(root / "marker.txt");
  ASSERT_TRUE(eventually([&] { return has(root / "marker.txt"); }));
  EXPECT_EQ(paths(), std::set<std::string>{(root / "marker.txt").native()});
}

TEST_F(FolderWatcherTest, PathBelowNestedRootsBelongsToTheOlderRoot) {
  const auto outer = folder("outer");
  const auto inner = folder("outer/inner");
  add_root_row(inner, 1);
  add_root_row(outer, 2);
  auto indexer = start_indexer();
  write_file(inner / "x.txt");
  write_file(outer / "y.txt");
  ASSERT_TRUE(eventually([&] { return rows().size() == 2; }));
  auto r = rows();
  EXPECT_EQ(r[(inner / "x.txt").native()], inner.native());
  EXPECT_EQ(r[(outer / "y.txt").native()], outer.native());
}

TEST_F(FolderWatcherTest, QueueOverflowRequestsAFullPass) {
  const auto root = folder("root");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter(), testing::quick_watch());
  indexer.rewatch();
  // Hold the watcher's worker inside its first delivery, so the kernel's queue overflows.
  DeliveryHold hold(recorder_);
  write_file(root / "trigger.txt");
  ASSERT_TRUE(hold.held());
  for (int i = 0; i < 7000; ++i) write_file(root / ("f" + std::to_string(i)), "x");
  ::testing::internal::CaptureStderr();
  hold.release();
  // The captured text is read before any assertion: one that returned with stderr still
  // captured would make the next test's capture abort the program.
  const bool pass_started = eventually([&] { return recorder_.pass_starts() >= 1; });
  const bool idle = indexer.wait_until_idle(20s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(pass_started) << err;
  ASSERT_TRUE(idle) << err;
  EXPECT_NE(err.find("Pindor: too many file changes"), std::string::npos) << err;
  EXPECT_EQ(paths().size(), 7001u);
}

// The regular files below `root`, as the table should hold them once the watcher is done.
std::set<std::string> files_on_disk(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out.insert(entry.path().native());
  }
  return out;
}

std::set<std::string> table_paths(Database& db) {
  std::set<std::string> out;
  auto stmt = db.prepare("SELECT path FROM files");
  while (*stmt->step()) out.insert(stmt->column_text(0));
  return out;
}

// One case of a table of changes to a tree: `root` the scan root, `outside` a folder beside it.
struct TreeChange {
  const char* name;
  std::function<void(const fs::path& root, const fs::path& outside)> change;
};

// A case's own folder: the scan root "root" and an empty folder "outside" beside it.
struct CaseFolder {
  CaseFolder() { fs::create_directories(outside); }
  testing::TempDir dir;
  const fs::path root = dir / "root";
  const fs::path outside = dir / "outside";
};

// A database of its own in `dir` with `root` as its one scan root.
Database database_with_root(const fs::path& dir, const fs::path& root) {
  auto db = open_connection(dir / "pindor.sqlite");
  EXPECT_TRUE(db.ok() && initialize_db(*db).ok());
  EXPECT_TRUE(
      db->exec("INSERT INTO scan_roots (path, added_at) VALUES ('" + root.native() + "', 1)").ok());
  return std::move(*db);
}

// Indexes `root`, the scan root of the database in `dir`, and starts the watcher; then holds
// the watcher's worker inside a delivery while `change` runs, so that all it does reaches the
// watcher in one read and one delivery, as changes within one debounce do. The indexer is
// destroyed at once after: a watcher that goes applies what it has read and what is still
// queued first.
void change_within_one_delivery(const fs::path& dir, const fs::path& root,
                                const std::function<void(Indexer&)>& change) {
  testing::RecordingEmitter recorder;
  auto indexer =
      std::make_unique<Indexer>(dir / "pindor.sqlite", recorder.emitter(), testing::quick_watch());
  indexer->reindex();
  ASSERT_TRUE(indexer->wait_until_idle(20s));
  indexer->rewatch();
  DeliveryHold hold(recorder);
  testing::write_file(root / "trigger.txt");
  ASSERT_TRUE(hold.held());
  change(*indexer);
  hold.release();
  indexer.reset();
}

// A folder renamed while the watcher is busy, and then something inside it moved out, renamed
// or deleted: all of it reaches the watcher in one read. Each change inside must be applied
// under the folder's new path, where a pass (or a delivery) may already have written its rows.
TEST_F(FolderWatcherTest, RemovalsUnderARenamedFolderInOneReadLeaveNoRowsOfGoneFiles) {
  // The change is given the renamed folder in place of the root.
  const TreeChange cases[] = {
      {"sub moved out",
       [](const fs::path& renamed, const fs::path& outside) {
         fs::rename(renamed / "sub", outside / "sub");
       }},
      {"file renamed, file deleted",
       [](const fs::path& renamed, const fs::path&) {
         fs::rename(renamed / "sub" / "s0.txt", renamed / "sub" / "s0b.txt");
         fs::remove(renamed / "sub" / "s1.txt");
       }},
  };
  for (const TreeChange& c : cases) {
    SCOPED_TRACE(c.name);
    const CaseFolder f;
    const auto& root = f.root;
    for (int i = 0; i < 3; ++i)
      write_file(root / "zzz" / "A" / "sub" / ("s" + std::to_string(i) + ".txt"));
    write_file(root / "zzz" / "A" / "a.txt");
    Database db = database_with_root(f.dir.path(), root);
    bool idle = false;
    change_within_one_delivery(f.dir.path(), root, [&](Indexer& indexer) {
      const auto renamed = root / "zzz" / "A2";
      fs::rename(root / "zzz" / "A", renamed);
      // A pass writes the rows of the renamed folder before the change inside it.
      indexer.reindex();
      idle = indexer.wait_until_idle(20s);
      c.change(renamed, f.outside);
    });
    ASSERT_TRUE(idle);
    EXPECT_EQ(table_paths(db), files_on_disk(root));
  }
}

// A path removed and made again within one debounce reaches the watcher as one changed path
// that exists. Its walk used to write what it found and keep the rows of what was there
// before: of a folder moved away and replaced, moved out and back with changes on the way,
// renamed to a name the rules refuse and back, swapped with another, or replaced by a file
// (and a file replaced by a folder).
TEST_F(FolderWatcherTest, FolderReplacedWithinOneDebounceKeepsNoRowsOfItsOldContents) {
  const TreeChange cases[] = {
      {"replaced",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / "a", root / "a_old");
         write_file(root / "a" / "new.txt");
         fs::remove_all(root / "a_old");
       }},
      {"moved out and back",
       [](const fs::path& root, const fs::path& outside) {
         fs::rename(root / "a", outside / "a");
         fs::remove(outside / "a" / "sub" / "x.txt");
         fs::rename(outside / "a", root / "a");
         fs::remove(root / "a" / "sub" / "y.txt");
         fs::rename(root / "a" / "k.txt", outside / "k.txt");
         write_file(root / "a" / "sub" / "n.txt");
       }},
      {"renamed to a refused name and back",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / "a", root / ".a");
         fs::remove(root / ".a" / "sub" / "x.txt");
         fs::rename(root / ".a", root / "a");
       }},
      {"swapped through a temporary name",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / "a", root / "t");
         fs::rename(root / "b", root / "a");
         fs::rename(root / "t", root / "b");
       }},
      {"replaced by a file",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / "a", root / "q");
         write_file(root / "a", "now a file");
       }},
      {"a file replaced by a folder",
       [](const fs::path& root, const fs::path&) {
         fs::rename(root / "a" / "k.txt", root / "k2.txt");
         write_file(root / "a" / "k.txt" / "inside.txt");
       }},
  };
  for (const TreeChange& c : cases) {
    SCOPED_TRACE(c.name);
    const CaseFolder f;
    const auto& root = f.root;
    for (const char* name : {"x.txt", "y.txt", "z.txt"}) write_file(root / "a" / "sub" / name);
    write_file(root / "a" / "k.txt");
    write_file(root / "b" / "only-in-b.txt");
    Database db = database_with_root(f.dir.path(), root);
    change_within_one_delivery(f.dir.path(), root, [&](Indexer&) { c.change(root, f.outside); });
    EXPECT_EQ(table_paths(db), files_on_disk(root));
  }
}

// A folder that a pass enters although its name looks temporary (build.tmp) is kept current by
// the watcher too: the file-name rules apply to files only.
TEST_F(FolderWatcherTest, FolderNamedLikeATemporaryFileIsKeptCurrent) {
  const auto root = folder("root");
  const auto outside = folder("outside");
  write_file(root / "build.tmp" / "one.txt");
  write_file(root / "build.tmp" / "deep" / "two.txt");
  write_file(root / "build.tmp" / "scratch.tmp");
  add_root_row(root, 1);
  auto indexer = start_indexer();
  ASSERT_EQ(paths(), (std::set<std::string>{(root / "build.tmp" / "one.txt").native(),
                                            (root / "build.tmp" / "deep" / "two.txt").native()}));
  const auto current = [&] {
    auto files = files_on_disk(root);
    std::erase_if(files, [](const std::string& p) { return should_skip_file_path(p); });
    return files;
  };
  fs::rename(root / "build.tmp", outside / "build.tmp");
  EXPECT_TRUE(eventually([&] { return paths() == current(); })) << paths().size();
  fs::rename(outside / "build.tmp", root / "in.tmp");
  EXPECT_TRUE(eventually([&] { return paths() == current() && !paths().empty(); }))
      << paths().size();
  write_file(root / "new.tmp" / "made.txt");
  write_file(root / "in.tmp" / "deep" / "three.txt");
  EXPECT_TRUE(eventually([&] { return paths() == current() && paths().size() == 4; }))
      << paths().size();
}

// The debounce is measured on the clock the watcher is given: a path is applied once that clock
// says it has been quiet long enough, and one changed since is held back.
TEST_F(FolderWatcherTest, PathsWaitForTheDebounceOnTheGivenClock) {
  const auto root = folder("root");
  const auto outside = folder("outside");
  write_file(outside / "early.txt");
  write_file(outside / "late.txt");
  add_root_row(root, 1);
  std::atomic<int> reads{0};
  std::atomic<int> hours{0};
  WatchSettings settings;
  settings.db_path = db_path_;
  settings.roots = {root.native()};
  settings.timing.debounce = std::chrono::hours(1);
  settings.timing.clock = [&] {
    ++reads;
    return std::chrono::steady_clock::time_point(std::chrono::hours(hours.load()));
  };
  auto watcher = FolderWatcher::create(settings);
  ASSERT_TRUE(watcher.ok());
  // A move in is one event, noted at hour 0 once the worker has read the clock after it.
  const int before = reads.load();
  fs::rename(outside / "early.txt", root / "early.txt");
  ASSERT_TRUE(eventually([&] { return reads.load() >= before + 3; }));
  hours = 2;
  fs::rename(outside / "late.txt", root / "late.txt");
  ASSERT_TRUE(eventually([&] { return has(root / "early.txt"); }));
  EXPECT_FALSE(has(root / "late.txt"));
  // A watcher that goes applies what it still holds.
  watcher->reset();
  EXPECT_TRUE(has(root / "late.txt"));
}

TEST_F(FolderWatcherTest, WatchLimitRequestsAFullPass) {
  const auto root = folder("root");
  fs::create_directories(root / "a" / "b");
  std::atomic<int> requests{0};
  WatchSettings settings;
  settings.db_path = db_path_;
  settings.roots = {root.native()};
  settings.request_pass = [&] { ++requests; };
  settings.max_watches = 2;
  ::testing::internal::CaptureStderr();
  auto watcher = FolderWatcher::create(settings);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(watcher.ok());
  EXPECT_EQ(requests.load(), 1);
  EXPECT_NE(err.find("Pindor: could not watch " + (root / "a" / "b").native()), std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(FolderWatcherTest, WatcherWritesLostWhileAnotherConnectionCommits) {
  const auto root = folder("root");
  add_root_row(root, 1);
  auto indexer = start_indexer();
  const size_t passes = recorder_.pass_starts();
  testing::ContendingWriter other(db_path_);
  ::testing::internal::CaptureStderr();
  constexpr size_t kFiles = 1000;
  for (size_t i = 0; i < kFiles; ++i) write_file(root / ("f" + std::to_string(i)), "x");
  const bool arrived = eventually([&] { return paths().size() == kFiles; }, 30s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(arrived) << paths().size();
  EXPECT_EQ(err, "");
  // The watcher wrote them itself: no pass had to repair a lost delivery.
  EXPECT_EQ(recorder_.pass_starts(), passes);
  EXPECT_GT(other.commits(), 0u);
}

// Counts the commit attempts of file rows on every connection of the process, and lets the
// first `failing` of them fail (a deferred foreign key to a missing row fails the COMMIT).
class FailingCommits {
 public:
  FailingCommits(Database& db, int failing) {
    attempts_ = 0;
    failing_ = failing;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&register_function));
    EXPECT_TRUE(db.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE child (pid INTEGER REFERENCES parent(id) "
                        "DEFERRABLE INITIALLY DEFERRED);"
                        "CREATE TRIGGER break_commit AFTER INSERT ON files "
                        "WHEN counted_attempt() <= failing_attempts() BEGIN "
                        "INSERT INTO child VALUES (42); END;")
                    .ok());
  }
  ~FailingCommits() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&register_function));
  }
  int attempts() const { return attempts_.load(); }

 private:
  static int register_function(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_create_function(
        db, "counted_attempt", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, ++attempts_); },
        nullptr, nullptr);
    sqlite3_create_function(
        db, "failing_attempts", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, failing_); },
        nullptr, nullptr);
    return SQLITE_OK;
  }
  static inline std::atomic<int> attempts_{0};
  static inline std::atomic<int> failing_{0};
};

TEST_F(FolderWatcherTest, FailedDeliveryIsTriedOnceMoreThenRequestsAPass) {
  struct Case {
    int failing;
    size_t passes_requested;
    bool reported;
  };
  for (const Case c : {Case{1, 0, false}, Case{2, 1, true}}) {
    SCOPED_TRACE(c.failing);
    testing::TempDir dir;
    const auto db_path = dir / "pindor.sqlite";
    auto db = open_connection(db_path);
    ASSERT_TRUE(db.ok() && initialize_db(*db).ok());
    const auto root = dir / "root";
    std::filesystem::create_directories(root);
    ASSERT_TRUE(
        db->exec("INSERT INTO scan_roots (path, added_at) VALUES ('" + root.native() + "', 1)")
            .ok());
    testing::RecordingEmitter recorder;
    FailingCommits failing(*db, c.failing);
    Indexer indexer(db_path, recorder.emitter(), testing::quick_watch());
    indexer.rewatch();
    ::testing::internal::CaptureStderr();
    write_file(root / "a.txt");
    // Each attempt is one delivery; a pass, when requested, is the last attempt.
    const bool settled = eventually([&] { return failing.attempts() == c.failing + 1; }, 20s);
    const bool idle = indexer.wait_until_idle(20s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(idle) << err;
    ASSERT_TRUE(settled) << failing.attempts();
    auto stmt = db->prepare("SELECT count(*) FROM files");
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->column_int64(0), 1);
    EXPECT_EQ(recorder.pass_starts(), c.passes_requested);
    EXPECT_EQ(err.find("Pindor: could not record file changes: FOREIGN KEY constraint failed") !=
                  std::string::npos,
              c.reported)
        << err;
  }
}

TEST_F(FolderWatcherTest, NamesNotValidUtf8AreIgnoredByTheWatcher) {
  const auto root = folder("root");
  // A real file whose name holds U+FFFD, the text a\xff.txt used to be stored under.
  const auto real = root / "a\xEF\xBF\xBD.txt";
  write_file(real);
  add_root_row(root, 1);
  auto indexer = start_indexer();
  ASSERT_TRUE(has(real));
  write_file(root / "a\xff.txt");
  write_file(root / "\xfe" / "inner.txt");
  // The changes before a marker file are applied by the time the marker's row appears.
  write_file(root / "marker.txt");
  ASSERT_TRUE(eventually([&] { return has(root / "marker.txt"); }));
  std::filesystem::remove(root / "a\xff.txt");
  write_file(root / "marker2.txt");
  ASSERT_TRUE(eventually([&] { return has(root / "marker2.txt"); }));
  EXPECT_EQ(paths(), (std::set<std::string>{real.native(), (root / "marker.txt").native(),
                                            (root / "marker2.txt").native()}));
  EXPECT_EQ(indexer->status().errors, std::vector<std::string>{});
}

// A delivery of tens of thousands of files used to hold the write lock for all of them, and
// another writer on the 10 s busy timeout failed with "database is locked". Now it commits
// between the delivery's batches, while the folder's rows are written and again while they
// are removed.
TEST_F(FolderWatcherTest, LargeDeliveryLetsAnotherWriterInBetweenItsBatches) {
  const auto root = folder("root");
  constexpr int kFiles = 20'000;
  for (int d = 0; d < kFiles / 1000; ++d) {
    for (int f = 0; f < 1000; ++f) {
      write_file(root / "moved" / ("d" + std::to_string(d)) / ("file " + std::to_string(f)));
    }
  }
  add_root_row(root, 1);
  const std::vector<std::string> delivery = {(root / "moved").native()};
  for (const bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "removing" : "writing");
    if (removing) fs::remove_all(root / "moved");
    testing::CountingWriter other(db_path_);
    ASSERT_TRUE(handle_event(db_path_, {root.native()}, delivery, recorder_.emitter()).ok());
    const auto seen = other.stop();
    EXPECT_EQ(other.errors(), std::vector<std::string>{})
        << "longest wait " << other.longest().count() << " ms";
    EXPECT_EQ(paths().size(), removing ? 0u : static_cast<size_t>(kFiles));
    const size_t between =
        std::count_if(seen.begin(), seen.end(), [](int64_t n) { return n > 0 && n < kFiles; });
    EXPECT_GT(between, 0u) << seen.size() << " commits";
    // Every state another connection can see is a whole number of batches.
    for (const int64_t n : seen) EXPECT_EQ(n % 500, 0) << n;
  }
}

// A scan root may be a link to a folder: it is watched through the link (links below it are
// not followed, see SymbolicLinksAreNotFollowed).
TEST_F(FolderWatcherTest, ScanRootThatIsALinkToAFolderIsWatched) {
  const auto real = folder("real");
  write_file(real / "sub" / "one.txt");
  const auto root = dir_ / "root";
  fs::create_directory_symlink(real, root);
  add_root_row(root, 1);
  ::testing::internal::CaptureStderr();
  auto indexer = start_indexer();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(paths(), std::set<std::string>{(root / "sub" / "one.txt").native()});
  write_file(real / "sub" / "two.txt");
  write_file(real / "made" / "three.txt");
  EXPECT_TRUE(eventually([&] { return paths() == files_on_disk(root) && paths().size() == 3; }))
      << paths().size();
}

// A scan root moved away and replaced by a link to where it went reaches the watcher as the
// root itself gone: it used to lose every row. Rows stay equal to the files the root shows, and
// a root that is no folder any more keeps its rows, as in a pass.
TEST_F(FolderWatcherTest, ScanRootReplacedByALinkKeepsItsRows) {
  const auto root = folder("root");
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) write_file(root / "sub" / name);
  add_root_row(root, 1);
  auto indexer = start_indexer();
  ASSERT_EQ(paths().size(), 3u);
  fs::rename(root, dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", root);
  write_file(root / "sub" / "f4.txt");
  ASSERT_TRUE(eventually([&] { return paths() == files_on_disk(root) && paths().size() == 4; }))
      << paths().size();

  indexer.reset();
  const std::vector<std::string> delivery = {root.native()};
  fs::remove(root);
  EXPECT_TRUE(handle_event(db_path_, delivery, delivery, recorder_.emitter()).ok());
  EXPECT_EQ(paths().size(), 4u);
  write_file(root, "a file now");
  EXPECT_TRUE(handle_event(db_path_, delivery, delivery, recorder_.emitter()).ok());
  EXPECT_EQ(paths().size(), 4u);
}

// A scan root inside another one, where the outer root's walk does not enter it: below a
// folder the rules refuse, or replaced by a link to a folder. `inner` is its path below the
// outer root.
struct NestedRootCase {
  const char* name;
  const char* inner;
  bool link;
};
const NestedRootCase kNestedRootCases[] = {
    {"below a refused name", "proj/target", false},
    {"below a hidden folder", "proj/.hid/inner", false},
    {"replaced by a link", "proj/inner", true},
};

// A delivery that walked a folder of the outer root used to remove every row below it that
// its walk did not reach, whatever root had recorded it: the inner root lost its rows until
// its next pass. They stay, and a file deleted in a plain folder still loses its row.
TEST_F(FolderWatcherTest, DeliveryOfAnOuterFolderKeepsTheRowsOfANestedRoot) {
  for (const NestedRootCase& c : kNestedRootCases) {
    SCOPED_TRACE(c.name);
    const CaseFolder f;
    const auto& root = f.root;
    const auto inner = root / c.inner;
    write_file(inner / "a.txt");
    write_file(inner / "b.txt");
    write_file(root / "proj" / "plain" / "kept.txt");
    write_file(root / "proj" / "plain" / "deleted.txt");
    Database db = database_with_root(f.dir.path(), root);
    ASSERT_TRUE(
        db.exec("INSERT INTO scan_roots (path, added_at) VALUES ('" + inner.native() + "', 2)")
            .ok());
    if (c.link) {
      fs::rename(inner, f.outside / "real");
      fs::create_directory_symlink(f.outside / "real", inner);
    }
    {
      Indexer indexer(f.dir / "pindor.sqlite", nullptr);
      indexer.reindex();
      ASSERT_TRUE(indexer.wait_until_idle(20s));
    }
    fs::remove(root / "proj" / "plain" / "deleted.txt");
    // The outer folder, and the inner root itself: one replaced by a link is walked through
    // it, as a root is.
    const std::vector<std::string> delivery = {(root / "proj").native(), inner.native()};
    ASSERT_TRUE(
        handle_event(f.dir / "pindor.sqlite", {root.native(), inner.native()}, delivery, nullptr)
            .ok());
    const auto rows_of = [](Database& db) {
      std::map<std::string, std::string> out;
      auto stmt = db.prepare("SELECT path, source_root FROM files");
      while (*stmt->step()) out[stmt->column_text(0)] = stmt->column_text(1);
      return out;
    };
    std::map<std::string, std::string> wanted = {
        {(inner / "a.txt").native(), inner.native()},
        {(inner / "b.txt").native(), inner.native()},
        {(root / "proj" / "plain" / "kept.txt").native(), root.native()}};
    EXPECT_EQ(rows_of(db), wanted);
    // The outer folder gone: the inner root keeps its rows, as a missing root does in a pass.
    fs::remove_all(root / "proj");
    ASSERT_TRUE(handle_event(f.dir / "pindor.sqlite", {root.native(), inner.native()},
                             {(root / "proj").native()}, nullptr)
                    .ok());
    wanted.erase((root / "proj" / "plain" / "kept.txt").native());
    EXPECT_EQ(rows_of(db), wanted);
  }
}

// The changes inside a scan root that lies in a folder an older root refuses used to be
// ignored: the path was given to the older root, whose name rule refused it. They are applied
// under the inner root, and a change to the outer folder leaves the inner root's rows.
TEST_F(FolderWatcherTest, ChangesInsideARootWithinARefusedFolderOfAnOlderRootAreApplied) {
  const auto root = folder("root");
  const auto inner = folder("root/proj/target");
  write_file(inner / "old.txt");
  add_root_row(root, 1);
  add_root_row(inner, 2);
  auto indexer = start_indexer();
  ASSERT_TRUE(has(inner / "old.txt"));
  write_file(inner / "new.txt");
  fs::remove(inner / "old.txt");
  ASSERT_EQ(::chmod((root / "proj").c_str(), 0750), 0);
  write_file(root / "marker.txt");
  const std::map<std::string, std::string> wanted = {
      {(inner / "new.txt").native(), inner.native()},
      {(root / "marker.txt").native(), root.native()}};
  EXPECT_TRUE(eventually([&] { return rows() == wanted; })) << rows().size();
}

// A folder that can be listed but not searched: a pass reports each of its files and keeps
// their rows, and a delivery of the folder, or of one of its files, used to remove them.
TEST_F(FolderWatcherTest, FileADeliveryListsButCannotReadKeepsItsRow) {
  if (!testing::running_as_nobody_or_here()) return;
  const auto root = folder("root");
  write_file(root / "locked" / "a.txt");
  write_file(root / "locked" / "b.txt");
  add_root_row(root, 1);
  {
    Indexer indexer(db_path_, nullptr);
    indexer.reindex();
    ASSERT_TRUE(indexer.wait_until_idle(20s));
  }
  const auto before = paths();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(::chmod((root / "locked").c_str(), 0644), 0);
  const std::vector<std::string> delivery = {(root / "locked").native(),
                                             (root / "locked" / "a.txt").native()};
  const auto handled = handle_event(db_path_, {root.native()}, delivery, nullptr);
  ASSERT_EQ(::chmod((root / "locked").c_str(), 0755), 0);
  EXPECT_TRUE(handled.ok());
  EXPECT_EQ(paths(), before);
}

// A watcher told to go (stopped, or replaced by a rebuild) while it read used to drop what
// that read brought: a folder moved out just before kept its rows, and after a rebuild,
// which starts no pass, nothing removed them.
TEST_F(FolderWatcherTest, ChangesJustBeforeTheWatcherGoesAreApplied) {
  for (const bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt" : "stopped");
    const CaseFolder f;
    const auto& root = f.root;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(root / "sub" / name);
    write_file(root / "keep.txt");
    Database db = database_with_root(f.dir.path(), root);
    // The worker reads the clock in its loop, just before it waits for changes: the move
    // then reaches it in a read, not in the last look of a watcher that goes.
    std::atomic<int> clock_reads{0};
    WatchTiming timing = testing::quick_watch();
    timing.clock = [&clock_reads] {
      ++clock_reads;
      return std::chrono::steady_clock::now();
    };
    auto indexer = std::make_unique<Indexer>(f.dir / "pindor.sqlite", nullptr, timing);
    indexer->reindex();
    ASSERT_TRUE(indexer->wait_until_idle(20s));
    indexer->rewatch();
    ASSERT_EQ(table_paths(db).size(), 4u);
    ASSERT_TRUE(eventually([&] { return clock_reads.load() > 0; }));
    fs::rename(root / "sub", f.outside / "sub");
    if (rebuilt) {
      indexer->rewatch();
    } else {
      indexer.reset();
    }
    EXPECT_EQ(table_paths(db), std::set<std::string>{(root / "keep.txt").native()});
  }
}

TEST_F(FolderWatcherTest, ChangesOutsideTheRootsAreIgnored) {
  const auto root = folder("photos");
  const auto sibling = folder("photos2");
  add_root_row(root, 1);
  const std::vector<std::string> changed = {(sibling / "x.txt").native()};
  EXPECT_TRUE(handle_event(db_path_, {root.native()}, changed, recorder_.emitter()).ok());
  write_file(sibling / "x.txt");
  EXPECT_TRUE(handle_event(db_path_, {root.native()}, changed, recorder_.emitter()).ok());
  EXPECT_TRUE(paths().empty());
  EXPECT_EQ(recorder_.count("index-updated"), 0u);
}

TEST_F(FolderWatcherTest, BatchForARemovedRootWritesNothing) {
  const auto root = folder("root");
  write_file(root / "x.txt");
  // The root row is gone (removed while the batch waited); the handler still has it.
  EXPECT_TRUE(handle_event(db_path_, {root.native()}, {(root / "x.txt").native(), root.native()},
                           recorder_.emitter())
                  .ok());
  EXPECT_TRUE(paths().empty());
}

}  // namespace
}  // namespace pindor
