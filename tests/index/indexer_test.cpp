#include "index/indexer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "core/write_turns.h"
#include "index/file_batch_writer.h"
#include "index/pass_checkpointer.h"
#include "index_fixture.h"
#include "platform/program_runner.h"
#include "testing/as_nobody.h"

namespace pindor {
namespace {

using testing::set_mtime;
using testing::write_file;
using namespace std::chrono_literals;

class IndexerTest : public testing::IndexFixture {
 protected:
  // Runs one requested pass to its end.
  void pass(Indexer& indexer) {
    indexer.reindex();
    ASSERT_TRUE(indexer.wait_until_idle(20s));
  }
};

TEST_F(IndexerTest, PassIndexesWhatTheRulesLetIn) {
  const auto root = folder("root");
  write_file(root / "report.pdf", "12345");
  write_file(root / "sub" / "Photo.JPG", "x");
  write_file(root / "temp.txt");
  write_file(root / "target");
  write_file(root / ".hidden");
  write_file(root / "~$lock.docx");
  write_file(root / "movie.PART");
  write_file(root / "dl.crdownload");
  write_file(root / "X.TMP");
  write_file(root / "Library" / "in-library.txt");
  write_file(root / "deep" / "NODE_MODULES" / "pkg.js");
  write_file(root / ".git" / "config");
  write_file(root / "Pics.photoslibrary" / "p.jpg");
  std::filesystem::create_symlink(root / "report.pdf", root / "link.pdf");
  add_root_row(root, 1);

  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);

  // Every entry below the root passes the name rule, so a file named "target" is dropped.
  EXPECT_EQ(paths(), (std::set<std::string>{(root / "report.pdf").native(),
                                            (root / "sub" / "Photo.JPG").native(),
                                            (root / "temp.txt").native()}));
  const auto status = indexer.status();
  EXPECT_FALSE(status.indexing);
  EXPECT_EQ(status.checked_files, 3u);
  EXPECT_FALSE(status.current_folder.has_value());
  EXPECT_TRUE(status.last_completed_at.has_value());
  EXPECT_TRUE(status.errors.empty());
  EXPECT_EQ(rows()[(root / "report.pdf").native()], root.native());
}

TEST_F(IndexerTest, SecondPassRewritesChangedAndRemovesVanished) {
  const auto root = folder("root");
  write_file(root / "same.txt", "a");
  write_file(root / "grows.txt", "a");
  write_file(root / "touched.txt", "a");
  write_file(root / "gone.txt", "a");
  write_file(root / "dir" / "inner.txt", "a");
  for (const char* n : {"same.txt", "grows.txt", "touched.txt", "gone.txt"}) {
    set_mtime(root / n, 1'600'000'000);
  }
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  ASSERT_EQ(paths().size(), 5u);
  // Mark every row so a rewrite shows.
  ASSERT_TRUE(db_.exec("UPDATE files SET indexed_at = 0").ok());

  write_file(root / "grows.txt", "abc");  // size changes, modification second kept
  set_mtime(root / "grows.txt", 1'600'000'000);
  set_mtime(root / "touched.txt", 1'600'000'100);
  std::filesystem::remove(root / "gone.txt");
  std::filesystem::remove_all(root / "dir");
  write_file(root / "new.txt");
  pass(indexer);

  std::map<std::string, int64_t> indexed_at;
  auto stmt = db_.prepare("SELECT path, indexed_at FROM files");
  while (*stmt->step()) indexed_at[stmt->column_text(0)] = stmt->column_int64(1);
  EXPECT_EQ(indexed_at.size(), 4u);
  EXPECT_EQ(indexed_at[(root / "same.txt").native()], 0);
  EXPECT_GT(indexed_at[(root / "grows.txt").native()], 0);
  EXPECT_GT(indexed_at[(root / "touched.txt").native()], 0);
  EXPECT_GT(indexed_at[(root / "new.txt").native()], 0);
  EXPECT_EQ(indexed_at.count((root / "gone.txt").native()), 0u);
  // The full-text index follows through the triggers.
  auto fts = db_.prepare("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'inner'");
  ASSERT_TRUE(*fts->step());
  EXPECT_EQ(fts->column_int64(0), 0);
}

TEST_F(IndexerTest, MissingRootKeepsItsRowsAndOtherRootsAreIndexed) {
  const auto kept = folder("kept");
  write_file(kept / "a.txt");
  const auto missing = dir_ / "missing";
  add_root_row(missing, 1);
  add_root_row(kept, 2);
  ASSERT_TRUE(db_.exec("INSERT INTO files (path, name, extension, size_bytes, indexed_at, "
                       "source_root, search_tokens) VALUES ('" +
                       (missing / "old.txt").native() + "', 'old.txt', 'txt', 1, 1, '" +
                       missing.native() + "', 'old.txt')")
                  .ok());
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  EXPECT_TRUE(has(missing / "old.txt"));
  EXPECT_TRUE(has(kept / "a.txt"));
  EXPECT_EQ(indexer.status().errors,
            std::vector<std::string>{"Folder not found: " + missing.native()});
}

TEST_F(IndexerTest, UnreadableFolderReportsAndLosesItsRows) {
  if (!testing::running_as_nobody_or_here()) return;
  const auto root = folder("root");
  write_file(root / "locked" / "a.txt");
  write_file(root / "b.txt");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  ASSERT_TRUE(has(root / "locked" / "a.txt"));
  ASSERT_EQ(::chmod((root / "locked").c_str(), 0), 0);
  pass(indexer);
  EXPECT_FALSE(has(root / "locked" / "a.txt"));
  EXPECT_TRUE(has(root / "b.txt"));
  ASSERT_EQ(indexer.status().errors.size(), 1u);
  EXPECT_EQ(indexer.status().errors[0], "IO error for operation on " + (root / "locked").native() +
                                            ": Permission denied (os error 13)");
}

// A scan root whose own folder cannot be listed used to lose every row, though its files were
// only out of sight: it keeps them, as a missing root does, with the walking error reported.
TEST_F(IndexerTest, RootThatCannotBeListedKeepsItsRows) {
  if (!testing::running_as_nobody_or_here()) return;
  const auto root = folder("root");
  write_file(root / "a.txt");
  write_file(root / "sub" / "b.txt");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  ASSERT_EQ(paths().size(), 2u);
  ASSERT_EQ(::chmod(root.c_str(), 0), 0);
  pass(indexer);
  EXPECT_EQ(paths().size(), 2u);
  EXPECT_EQ(indexer.status().errors,
            std::vector<std::string>{"IO error for operation on " + root.native() +
                                     ": Permission denied (os error 13)"});
}

// A scan root may be a link to a folder: a pass walks it under the root's own path (links
// below it are still not followed, as the walk's own tests show). A root replaced by such a
// link used to lose every row.
TEST_F(IndexerTest, ScanRootReplacedByALinkToAFolderKeepsItsRows) {
  const auto root = folder("root");
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) write_file(root / "sub" / name);
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  const auto before = paths();
  ASSERT_EQ(before.size(), 3u);
  std::filesystem::rename(root, dir_ / "real");
  std::filesystem::create_directory_symlink(dir_ / "real", root);
  pass(indexer);
  EXPECT_EQ(paths(), before);
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{});
  EXPECT_EQ(indexer.status().checked_files, 3u);
}

TEST_F(IndexerTest, SymbolicLinkToFolderOutsideTheRootIsNotFollowed) {
  const auto outside = folder("outside");
  write_file(outside / "secret.txt");
  const auto root = folder("root");
  write_file(root / "mine.txt");
  std::filesystem::create_directory_symlink(outside, root / "elsewhere");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  EXPECT_EQ(paths(), std::set<std::string>{(root / "mine.txt").native()});
}

TEST_F(IndexerTest, NoRootsStillCompletesWithEvents) {
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  const auto events = recorder_.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "index-status");
  EXPECT_EQ(events[0].payload.dump(),
            R"({"checked_files":0,"current_folder":null,"errors":[],"indexing":true,)"
            R"("last_completed_at":null})");
  EXPECT_EQ(events[1].name, "index-status");
  EXPECT_EQ(events[1].payload["indexing"], false);
  EXPECT_TRUE(events[1].payload["last_completed_at"].is_number_integer());
  EXPECT_EQ(events[2].name, "index-updated");
  EXPECT_TRUE(events[2].payload.is_null());
}

TEST_F(IndexerTest, StatusReplyKeepsDeclaredKeyOrder) {
  IndexStatus status;
  status.checked_files = 7;
  status.current_folder = "/r";
  status.errors = {"x"};
  EXPECT_EQ(to_json(status).dump(), R"({"indexing":false,"checked_files":7,"current_folder":"/r",)"
                                    R"("last_completed_at":null,"errors":["x"]})");
}

TEST_F(IndexerTest, ErrorsKeepTheTwentyMostRecent) {
  for (int i = 0; i < 25; ++i) add_root_row(dir_ / ("missing" + std::to_string(i)), i);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  const auto errors = indexer.status().errors;
  ASSERT_EQ(errors.size(), 20u);
  EXPECT_EQ(errors.front(), "Folder not found: " + (dir_ / "missing5").native());
  EXPECT_EQ(errors.back(), "Folder not found: " + (dir_ / "missing24").native());
}

TEST_F(IndexerTest, RequestsDuringAPassCauseExactlyOneMorePass) {
  const auto root = folder("root");
  write_file(root / "a.txt");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> first{true};
  recorder_.set_hook([&](const testing::RecordedEvent& e) {
    if (e.name == "index-status" && e.payload["indexing"] == true && first.exchange(false)) {
      started.set_value();
      released.wait();
    }
  });
  indexer.reindex();
  started.get_future().wait();
  indexer.reindex();
  indexer.reindex();
  release.set_value();
  ASSERT_TRUE(indexer.wait_until_idle(20s));
  EXPECT_EQ(recorder_.pass_starts(), 2u);
  // A request after the thread ended starts a new one.
  indexer.reindex();
  ASSERT_TRUE(indexer.wait_until_idle(20s));
  EXPECT_EQ(recorder_.pass_starts(), 3u);
}

// A request arriving while the pass thread is finishing must still be served.
TEST_F(IndexerTest, RequestAsPassFinishesIsNotLost) {
  Indexer indexer(db_path_, recorder_.emitter());
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> starts;
  recorder_.set_hook([&](const testing::RecordedEvent& e) {
    if (e.name == "index-status" && e.payload["indexing"] == true) {
      std::lock_guard lock(mu);
      starts.push_back(std::chrono::steady_clock::now());
    }
  });
  for (int i = 0; i < 200; ++i) {
    indexer.reindex();
    // Land the second request at varying moments of the first pass's end.
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 40)));
    const auto asked = std::chrono::steady_clock::now();
    indexer.reindex();
    ASSERT_TRUE(indexer.wait_until_idle(20s));
    std::lock_guard lock(mu);
    ASSERT_FALSE(starts.empty());
    ASSERT_GT(starts.back(), asked) << "request " << i << " was not served";
  }
}

// Makes every COMMIT of a transaction that wrote a file row fail: a deferred foreign key to
// a row that does not exist.
void break_commits(Database& db) {
  ASSERT_TRUE(db.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                      "CREATE TABLE child (pid INTEGER REFERENCES parent(id) "
                      "DEFERRABLE INITIALLY DEFERRED);"
                      "CREATE TRIGGER break_commit AFTER INSERT ON files BEGIN "
                      "INSERT INTO child VALUES (42); END;")
                  .ok());
}

TEST_F(IndexerTest, FailedBatchCommitIsReportedAndRolledBack) {
  const auto root = folder("root");
  write_file(root / "a.txt");
  add_root_row(root, 1);
  break_commits(db_);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  EXPECT_TRUE(paths().empty());
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{"FOREIGN KEY constraint failed"});
}

TEST_F(IndexerTest, FailedVanishedRowRemovalIsReported) {
  const auto root = folder("root");
  write_file(root / "a.txt");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  ASSERT_TRUE(db_.exec("CREATE TRIGGER keep BEFORE DELETE ON files BEGIN "
                       "SELECT RAISE(ABORT, 'rows are kept'); END;")
                  .ok());
  std::filesystem::remove(root / "a.txt");
  pass(indexer);
  EXPECT_TRUE(has(root / "a.txt"));
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{"rows are kept"});
}

TEST_F(IndexerTest, FailingFileInABatchGetsItsOwnMessage) {
  const auto root = folder("root");
  for (int i = 0; i < 30; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    name += ".txt";
    write_file(root / name);
  }
  write_file(root / "bad.txt");
  add_root_row(root, 1);
  ASSERT_TRUE(db_.exec("CREATE TRIGGER refuse BEFORE INSERT ON files WHEN new.name = 'bad.txt' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .ok());
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  EXPECT_EQ(paths().size(), 30u);
  EXPECT_EQ(indexer.status().errors,
            std::vector<std::string>{(root / "bad.txt").native() + ": refused"});
}

TEST_F(IndexerTest, BatchesMatchTheSingleRowUpsert) {
  // The set statement must store exactly what the per-file upsert stores.
  const auto root = folder("root");
  for (int i = 0; i < 1001; ++i) write_file(root / ("Doc " + std::to_string(i) + ".TXT"), "x");
  write_file(root / "ÄRGER.Pdf", "y");
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  ASSERT_EQ(paths().size(), 1002u);
  auto other = open_connection(dir_ / "single.sqlite");
  ASSERT_TRUE(other.ok() && initialize_db(*other).ok());
  auto stmt = db_.prepare(
      "SELECT path, name, extension, size_bytes, created_at, modified_at, source_root, "
      "search_tokens FROM files ORDER BY path");
  size_t compared = 0;
  while (*stmt->step()) {
    const std::string path = stmt->column_text(0);
    ASSERT_TRUE(upsert_file_record(*other, path, root.native()).ok());
    auto single = other->prepare(
        "SELECT path, name, extension, size_bytes, created_at, modified_at, source_root, "
        "search_tokens FROM files WHERE path = ?1");
    single->bind(1, std::string_view(path));
    ASSERT_TRUE(*single->step());
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(stmt->column_optional_text(c), single->column_optional_text(c)) << path;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 1002u);
  auto fts = db_.prepare("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'rger'");
  ASSERT_TRUE(*fts->step());
  EXPECT_EQ(fts->column_int64(0), 1);
}

TEST_F(IndexerTest, PassLongEnoughForBackgroundCheckpointsKeepsEveryRowAndEmptiesTheLog) {
  // Enough batches for the write-ahead log to be copied on the side while the pass writes:
  // nothing may be lost, and the log must still be emptied at the end.
  const auto root = folder("root");
  constexpr int kFiles = 8000;
  for (int f = 0; f < kFiles / 500; ++f) {
    std::string folder_name = "folder with a fairly long name number ";
    folder_name += std::to_string(f);
    for (int i = 0; i < 500; ++i) {
      std::string name = "a document with a long descriptive name ";
      name += std::to_string(i);
      name += ".txt";
      write_file(root / folder_name / name, "");
    }
  }
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  EXPECT_EQ(paths().size(), static_cast<size_t>(kFiles));
  auto fts = db_.prepare("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'descriptive'");
  ASSERT_TRUE(*fts->step());
  EXPECT_EQ(fts->column_int64(0), kFiles);
  std::error_code ec;
  const auto wal_size = std::filesystem::file_size(db_path_.native() + "-wal", ec);
  EXPECT_TRUE(ec || wal_size == 0) << wal_size;
}

// The checkpoint at the end of a pass used to wait out the 10 s busy timeout for a reader's
// snapshot, keeping writers out and the status at indexing meanwhile; now it gives up at once
// and leaves the log for later.
TEST_F(IndexerTest, PassEndsWithoutWaitingForAnOpenReader) {
  const auto root = folder("root");
  for (int i = 0; i < 200; ++i) write_file(root / ("f" + std::to_string(i)));
  add_root_row(root, 1);
  auto reader = open_connection(db_path_);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(reader->exec("BEGIN").ok());
  auto snapshot = reader->prepare("SELECT count(*) FROM files");
  ASSERT_TRUE(snapshot.ok() && *snapshot->step());
  testing::CountingWriter other(db_path_);
  Indexer indexer(db_path_, recorder_.emitter());
  indexer.reindex();
  // Far below the busy timeout the checkpoint used to wait for, far above the pass itself.
  EXPECT_TRUE(indexer.wait_until_idle(7s));
  other.stop();
  EXPECT_EQ(other.errors(), std::vector<std::string>{})
      << "longest wait " << other.longest().count() << " ms";
  EXPECT_FALSE(indexer.status().indexing);
  EXPECT_EQ(paths().size(), 200u);
  // With the reader still open: the connection has its own timeout back afterwards.
  checkpoint_after_pass(db_);
  auto timeout = db_.prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(timeout.ok() && *timeout->step());
  EXPECT_EQ(timeout->column_int64(0), 10'000);
}

TEST_F(IndexerTest, BatchForARemovedRootWritesNothing) {
  const auto root = folder("root");
  write_file(root / "a.txt");
  std::vector<std::string> errors;
  FileBatchWriter writer(db_, root.native(), [&](std::string m) { errors.push_back(m); });
  writer.add((root / "a.txt").native(), std::nullopt);
  EXPECT_EQ(writer.write(), FileBatchWriter::Outcome::kRootRemoved);
  EXPECT_TRUE(paths().empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(db_.in_transaction());
}

// Counts the rows of `files` each commit of a connection deletes, while it lives.
class DeletesPerCommit {
 public:
  explicit DeletesPerCommit(Database& db) : db_(db) {
    sqlite3_update_hook(
        db_.raw(),
        [](void* self, int op, const char*, const char* table, sqlite3_int64) {
          if (op == SQLITE_DELETE && std::string_view(table) == "files") {
            ++static_cast<DeletesPerCommit*>(self)->pending_;
          }
        },
        this);
    sqlite3_commit_hook(
        db_.raw(),
        [](void* self) {
          auto* tally = static_cast<DeletesPerCommit*>(self);
          tally->per_commit_.push_back(std::exchange(tally->pending_, 0));
          return 0;
        },
        this);
  }
  ~DeletesPerCommit() {
    sqlite3_update_hook(db_.raw(), nullptr, nullptr);
    sqlite3_commit_hook(db_.raw(), nullptr, nullptr);
  }
  DeletesPerCommit(const DeletesPerCommit&) = delete;
  DeletesPerCommit& operator=(const DeletesPerCommit&) = delete;

  const std::vector<int>& per_commit() const { return per_commit_; }

 private:
  Database& db_;
  int pending_ = 0;
  std::vector<int> per_commit_;
};

// Removing folders deletes at most a batch of rows per transaction, a batch running on from
// one folder into the next.
TEST_F(IndexerTest, FolderRemovalDeletesAtMostABatchPerTransaction) {
  const auto root = folder("root");
  add_root_row(root, 1);
  std::vector<std::string> removed;
  {
    FileBatchWriter writer(db_, root.native(), [](std::string) {});
    for (const auto& [name, files] : {std::pair{"a", 300}, {"b", 300}, {"c", 1}, {"kept", 2}}) {
      for (int i = 0; i < files; ++i) {
        const auto path = root / name / ("f" + std::to_string(i));
        write_file(path);
        writer.add(path.native(), std::nullopt);
      }
      if (std::string_view(name) != "kept") removed.push_back((root / name).native());
    }
    ASSERT_EQ(writer.write(), FileBatchWriter::Outcome::kDone);
  }
  FileBatchWriter writer(db_, root.native(), [](std::string) {});
  {
    DeletesPerCommit tally(db_);
    EXPECT_EQ(writer.remove_trees(removed), FileBatchWriter::Outcome::kDone);
    EXPECT_EQ(tally.per_commit(), (std::vector<int>{500, 101}));
  }
  EXPECT_EQ(writer.rows_removed(), 601u);
  EXPECT_EQ(paths(), (std::set<std::string>{(root / "kept" / "f0").native(),
                                            (root / "kept" / "f1").native()}));
}

// Long removals and writes kept another writer of this process (a window command on the
// shared connection) waiting until their end, or until one of its tries happened to land in the
// microseconds between two batches: SQLite's busy handler sleeps up to 100 ms between tries.
// Now a writer that waits gets the lock at the next batch: one that starts waiting during the
// first batch sees exactly one batch done, whichever kind of work it waits for.
TEST_F(IndexerTest, AWriterWaitingDuringLongWriteWorkGetsInAtTheNextBatch) {
  constexpr int kRows = 5'000;
  for (const std::string kind : {"vanished files", "folders", "writes"}) {
    SCOPED_TRACE(kind);
    const auto root = folder("root " + kind);
    add_root_row(root, 1);
    write_file(root / "model");
    const auto metadata = platform::read_metadata(root / "model", platform::FollowLinks::kNo);
    ASSERT_TRUE(metadata.ok());
    std::vector<std::string> files;
    for (int i = 0; i < kRows; ++i) {
      files.push_back((root / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i))).native());
    }
    if (kind != "writes") {
      FileBatchWriter writer(db_, root.native(), [](std::string) {});
      for (const auto& f : files) writer.add(make_file_row(f, *metadata, root.native(), 1));
      ASSERT_EQ(writer.write(), FileBatchWriter::Outcome::kDone);
    }
    const int64_t before = static_cast<int64_t>(paths().size());
    ASSERT_TRUE(db_.exec("CREATE TABLE IF NOT EXISTS seen (files INTEGER); DELETE FROM seen").ok());

    auto own = open_connection(db_path_);
    ASSERT_TRUE(own.ok());
    auto other = open_connection(db_path_);
    ASSERT_TRUE(other.ok());
    // At the first row the work changes, the other writer starts and waits for the lock.
    testing::WriterAtFirstChange waiting(*own, *other);
    std::vector<std::string> errors;
    FileBatchWriter writer(*own, root.native(), [&](std::string m) { errors.push_back(m); });
    FileBatchWriter::Outcome outcome;
    if (kind == "vanished files") {
      outcome = writer.remove_paths(std::vector<std::string_view>(files.begin(), files.end()));
    } else if (kind == "folders") {
      std::vector<std::string> folders;
      for (int d = 0; d < 10; ++d) folders.push_back((root / ("d" + std::to_string(d))).native());
      outcome = writer.remove_trees(folders);
    } else {
      // One write() is one batch; the pass hands it kPassBatchSize rows at a time.
      outcome = FileBatchWriter::Outcome::kDone;
      for (size_t from = 0; from < files.size(); from += kPassBatchSize) {
        for (size_t i = from; i < std::min(files.size(), from + kPassBatchSize); ++i) {
          writer.add(make_file_row(files[i], *metadata, root.native(), 1));
        }
        if (auto written = writer.write(); written != FileBatchWriter::Outcome::kDone) {
          outcome = written;
        }
      }
    }
    const auto seen = waiting.seen_files();
    EXPECT_EQ(outcome, FileBatchWriter::Outcome::kDone);
    EXPECT_EQ(errors, std::vector<std::string>{});
    const int64_t batch = kPassBatchSize;
    EXPECT_EQ(seen, kind == "writes" ? before + batch : before - batch);
  }
}

// The rows of vanished files used to be deleted in one transaction however many they were,
// so after a large deletion the pass held the write lock past other connections' busy
// timeout. They are deleted at most a batch per transaction now, and after each commit
// another connection's write (with the 10 s timeout: it would fail had the lock stayed
// taken) gets in and sees whole batches removed.
TEST_F(IndexerTest, VanishedRowsAreRemovedAtMostABatchPerTransaction) {
  const auto root = folder("root");
  add_root_row(root, 1);
  std::vector<std::string> vanished;
  for (int i = 0; i < 1101; ++i) vanished.push_back((root / ("f" + std::to_string(i))).native());
  const std::string kept = (root / "kept").native();
  {
    FileBatchWriter writer(db_, root.native(), [](std::string) {});
    for (const auto& path : vanished) {
      write_file(path);
      writer.add(path, std::nullopt);
    }
    write_file(kept);
    writer.add(kept, std::nullopt);
    ASSERT_EQ(writer.write(), FileBatchWriter::Outcome::kDone);
  }
  for (const auto& path : vanished) std::filesystem::remove(path);

  struct Other {
    Database db;
    std::vector<std::string> errors;
  };
  auto other_db = open_connection(db_path_);
  ASSERT_TRUE(other_db.ok());
  Other other{std::move(*other_db), {}};
  ASSERT_TRUE(other.db.exec("CREATE TABLE seen (files INTEGER)").ok());
  // Runs on the removing thread once a commit has released the write lock.
  sqlite3_wal_hook(
      db_.raw(),
      [](void* arg, sqlite3*, const char*, int) {
        auto* o = static_cast<Other*>(arg);
        if (auto s = o->db.exec("INSERT INTO seen VALUES ((SELECT count(*) FROM files))"); !s) {
          o->errors.push_back(s.error());
        }
        return SQLITE_OK;
      },
      &other);
  std::vector<std::string> errors;
  FileBatchWriter writer(db_, root.native(), [&](std::string m) { errors.push_back(m); });
  {
    DeletesPerCommit tally(db_);
    EXPECT_EQ(writer.remove_paths(std::vector<std::string_view>(vanished.begin(), vanished.end())),
              FileBatchWriter::Outcome::kDone);
    EXPECT_EQ(tally.per_commit(), (std::vector<int>{500, 500, 101}));
  }
  sqlite3_wal_hook(db_.raw(), nullptr, nullptr);
  sqlite3_wal_autocheckpoint(db_.raw(), 1000);  // the hook replaced SQLite's default
  EXPECT_EQ(other.errors, std::vector<std::string>{});
  std::vector<int64_t> seen;
  auto stmt = db_.prepare("SELECT files FROM seen ORDER BY rowid");
  ASSERT_TRUE(stmt.ok());
  while (*stmt->step()) seen.push_back(stmt->column_int64(0));
  EXPECT_EQ(seen, (std::vector<int64_t>{602, 102, 1}));
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(writer.rows_removed(), 1101u);
  EXPECT_EQ(paths(), std::set<std::string>{kept});
}

// A later batch of the removal that stays locked is tried once more, then reported with the
// number of vanished files left; the batches before it stay removed.
TEST_F(IndexerTest, VanishedBatchStillBusyIsRetriedOnceThenReportedWithTheFilesLeft) {
  const auto root = folder("root");
  add_root_row(root, 1);
  std::vector<std::string> vanished;
  {
    FileBatchWriter writer(db_, root.native(), [](std::string) {});
    for (int i = 0; i < 1101; ++i) {
      vanished.push_back((root / ("f" + std::to_string(i))).native());
      write_file(vanished.back());
      writer.add(vanished.back(), std::nullopt);
    }
    ASSERT_EQ(writer.write(), FileBatchWriter::Outcome::kDone);
  }
  auto blocker = open_connection(db_path_);
  ASSERT_TRUE(blocker.ok());
  auto own = open_connection(db_path_);
  ASSERT_TRUE(own.ok());
  // The first batch's commit lets the blocker take the write lock; `own` gives up at once.
  struct Lock {
    Database* blocker;
    int waits = 0;
  } lock{&*blocker};
  sqlite3_wal_hook(
      own->raw(),
      [](void* arg, sqlite3*, const char*, int) {
        auto* l = static_cast<Lock*>(arg);
        if (!l->blocker->in_transaction()) (void)l->blocker->exec("BEGIN IMMEDIATE");
        return SQLITE_OK;
      },
      &lock);
  sqlite3_busy_handler(
      own->raw(),
      [](void* arg, int) {
        ++static_cast<Lock*>(arg)->waits;
        return 0;
      },
      &lock);
  std::vector<std::string> errors;
  FileBatchWriter writer(*own, root.native(), [&](std::string m) { errors.push_back(m); });
  EXPECT_EQ(writer.remove_paths(std::vector<std::string_view>(vanished.begin(), vanished.end())),
            FileBatchWriter::Outcome::kDropped);
  EXPECT_EQ(lock.waits, 2);
  EXPECT_EQ(errors,
            std::vector<std::string>{"Could not remove 601 vanished files: database is locked"});
  EXPECT_FALSE(own->in_transaction());
  ASSERT_TRUE(blocker->exec("COMMIT").ok());
  EXPECT_EQ(paths().size(), 601u);
}

// A batch of vanished rows is deleted with one statement; when a row refuses, the batch is
// deleted again path by path, so that only the refusing rows stay and their message comes
// once for the whole removal.
TEST_F(IndexerTest, VanishedRowThatCannotBeDeletedKeepsOnlyItself) {
  const auto root = folder("root");
  add_root_row(root, 1);
  std::vector<std::string> vanished;
  {
    FileBatchWriter writer(db_, root.native(), [](std::string) {});
    for (int i = 0; i < 600; ++i) {
      vanished.push_back((root / ("f" + std::to_string(i))).native());
      write_file(vanished.back());
      writer.add(vanished.back(), std::nullopt);
    }
    ASSERT_EQ(writer.write(), FileBatchWriter::Outcome::kDone);
  }
  ASSERT_TRUE(db_.exec("CREATE TRIGGER keep BEFORE DELETE ON files WHEN old.name IN ('f3', "
                       "'f550') BEGIN SELECT RAISE(ABORT, 'rows are kept'); END;")
                  .ok());
  std::vector<std::string> errors;
  FileBatchWriter writer(db_, root.native(), [&](std::string m) { errors.push_back(m); });
  EXPECT_EQ(writer.remove_paths(std::vector<std::string_view>(vanished.begin(), vanished.end())),
            FileBatchWriter::Outcome::kDone);
  EXPECT_EQ(errors, std::vector<std::string>{"rows are kept"});
  EXPECT_EQ(writer.rows_removed(), 598u);
  EXPECT_EQ(paths(), (std::set<std::string>{vanished[3], vanished[550]}));
}

TEST_F(IndexerTest, PassWritesLostWhileAnotherConnectionCommits) {
  const auto root = folder("root");
  constexpr size_t kFiles = 3000;
  for (size_t i = 0; i < kFiles; ++i) write_file(root / ("f" + std::to_string(i) + ".txt"));
  add_root_row(root, 1);
  Indexer indexer(db_path_, recorder_.emitter());
  testing::ContendingWriter other(db_path_);
  pass(indexer);
  EXPECT_EQ(paths().size(), kFiles);
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{});

  // The vanished-row removal takes the same path to the write lock.
  for (size_t i = 0; i < kFiles; i += 2)
    std::filesystem::remove(root / ("f" + std::to_string(i) + ".txt"));
  pass(indexer);
  EXPECT_EQ(paths().size(), kFiles / 2);
  EXPECT_EQ(indexer.status().errors, std::vector<std::string>{});
  EXPECT_GT(other.commits(), 0u);
}

// A writer whose connection gives up as soon as it finds the database locked; the blocker
// holds the write lock until the writer has waited `release_at_wait` times (0: never).
struct BusyCase {
  const char* name;
  bool remove;
  int release_at_wait;
  size_t rows_after;
  std::vector<std::string> errors;
};

TEST_F(IndexerTest, BatchStillBusyIsRetriedOnceWholeThenReportedWithItsCount) {
  const auto root = folder("root");
  const std::vector<std::string> files = {(root / "a.txt").native(), (root / "b.txt").native(),
                                          (root / "c.txt").native()};
  for (const auto& f : files) write_file(f);
  const std::vector<BusyCase> cases = {
      {"write blocked throughout", false, 0, 0, {"Could not write 3 files: database is locked"}},
      {"write blocked once", false, 2, 3, {}},
      {"removal blocked throughout",
       true,
       0,
       3,
       {"Could not remove 3 vanished files: database is locked"}},
      {"removal blocked once", true, 2, 0, {}},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec("DELETE FROM files; DELETE FROM scan_roots").ok());
    add_root_row(root, 1);
    if (c.remove) {
      for (const auto& f : files) ASSERT_TRUE(upsert_file_record(db_, f, root.native()).ok());
    }
    auto blocker = open_connection(db_path_);
    ASSERT_TRUE(blocker.ok());
    ASSERT_TRUE(blocker->exec("BEGIN IMMEDIATE").ok());
    auto own = open_connection(db_path_);
    ASSERT_TRUE(own.ok());
    struct Waits {
      Database* blocker;
      int release_at;
      int count = 0;
    } waits{&*blocker, c.release_at_wait};
    sqlite3_busy_handler(
        own->raw(),
        [](void* arg, int) {
          auto* w = static_cast<Waits*>(arg);
          if (++w->count != w->release_at) return 0;
          (void)w->blocker->exec("COMMIT");
          return 1;
        },
        &waits);

    std::vector<std::string> errors;
    FileBatchWriter writer(*own, root.native(), [&](std::string m) { errors.push_back(m); });
    if (c.remove) {
      std::vector<std::string_view> gone(files.begin(), files.end());
      writer.remove_paths(gone);
    } else {
      for (const auto& f : files) writer.add(f, std::nullopt);
      writer.write();
    }
    // One wait per attempt: the batch is retried whole, never row by row.
    EXPECT_EQ(waits.count, 2);
    EXPECT_EQ(errors, c.errors);
    EXPECT_FALSE(own->in_transaction());
    if (blocker->in_transaction()) {
      ASSERT_TRUE(blocker->exec("COMMIT").ok());
    }
    EXPECT_EQ(paths().size(), c.rows_after);
  }
}

// Names that are not valid UTF-8 are skipped and counted per folder, not stored under a path
// with U+FFFD in their place (where two such names would share one row), and the rows stored
// that way before are removed; a valid name holding U+FFFD itself is kept.
TEST_F(IndexerTest, NamesNotValidUtf8AreSkippedAndTheirReplacedRowsRemoved) {
  const auto root = folder("root");
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  struct Entry {
    std::string name;
    bool stored;
  };
  const std::vector<Entry> entries = {
      {"valid.txt", true},
      {"a\xff.txt", false},
      {"a\xfe.txt", false},
      {"\xff/inner.txt", false},
      {"b" + replacement + ".txt", true},
      {"sub/c\xff.txt", false},
      {"sub/kept.txt", true},
  };
  for (const Entry& e : entries) write_file(root / e.name);
  add_root_row(root, 1);
  // What an earlier version stored for a\xff.txt and a\xfe.txt, and for the folder \xff.
  for (const std::string& stale : {"a" + replacement + ".txt", replacement + "/inner.txt"}) {
    ASSERT_TRUE(db_.exec("INSERT INTO files (path, name, extension, size_bytes, indexed_at, "
                         "source_root, search_tokens) VALUES ('" +
                         (root / stale).native() + "', 'x', 'txt', 0, 1, '" + root.native() +
                         "', 'x')")
                    .ok());
  }

  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  std::set<std::string> stored;
  for (const Entry& e : entries) {
    if (e.stored) stored.insert((root / e.name).native());
  }
  EXPECT_EQ(paths(), stored);
  // One message per folder holding such names, in any order.
  auto errors = indexer.status().errors;
  std::vector<std::string> expected = {
      root.native() + ": 3 names are not valid UTF-8 and were skipped",
      (root / "sub").native() + ": 1 names are not valid UTF-8 and were skipped"};
  std::sort(errors.begin(), errors.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(errors, expected);
  EXPECT_EQ(indexer.status().checked_files, 3u);
}

TEST_F(IndexerTest, NestedRootsRecordTheRootWalkedLast) {
  const auto outer = folder("outer");
  write_file(outer / "inner" / "both.txt");
  write_file(outer / "only-outer.txt");
  add_root_row(outer, 1);
  add_root_row(outer / "inner", 2);
  Indexer indexer(db_path_, recorder_.emitter());
  pass(indexer);
  auto r = rows();
  EXPECT_EQ(r[(outer / "inner" / "both.txt").native()], (outer / "inner").native());
  EXPECT_EQ(r[(outer / "only-outer.txt").native()], outer.native());
}

TEST_F(IndexerTest, DestroyingTheIndexerDuringAPassIsSafe) {
  const auto root = folder("root");
  for (int i = 0; i < 2000; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    write_file(root / name);
  }
  add_root_row(root, 1);
  {
    Indexer indexer(db_path_, recorder_.emitter());
    indexer.reindex();
  }
  // Whatever was written, nothing is half-done: every row is one of the files.
  for (const auto& p : paths()) EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

}  // namespace
}  // namespace pindor
