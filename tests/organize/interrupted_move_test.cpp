// Runs killed part-way: a forked child executes a suggestion (or undoes one) and ends at once,
// as a kill -9 would, from inside one file operation; the parent then retries the undo, which
// must bring every file back and leave no stray file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "fat_mount.h"
#include "faulty_operations.h"
#include "held_reads.h"
#include "lock_watch.h"
#include "organize/move_record.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"
#include "organize_fixture.h"
#include "platform/running_program.h"
#include "running_child.h"
#include "testing/ended_process.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::refuse;

constexpr int kKilled = 42;
constexpr int kFinished = 43;

enum class Phase { kExecute, kUndo };
// kAfterClaim: a volume without hard links has had the destination claimed with an empty file,
// the rename over it not yet made.
enum class Point { kAfterRename, kMidCopy, kAfterLink, kAfterRemoval, kAfterClaim };

bool is_temporary(const fs::path& path) {
  return path.filename().string().starts_with(".pindor-move-");
}

// Real operations with the folder `volume` standing in for another volume: with
// `across_volumes`, every rename of a file (not of a temporary copy, which is linked beside its
// destination) reports EXDEV and the files in `volume` report a device of their own; with a
// `time_step` (in seconds) they also report modification times rounded down to it and no
// permission bits of their own, as FAT and exFAT (2 s), CIFS or ext2 with small inodes (1 s)
// keep them. With `no_hard_links` renames are answered as FAT or exFAT through FUSE answers
// them: no RENAME_NOREPLACE and no hard links. The folder "" stands for the whole temp folder.
class OtherVolumeOperations : public platform::FileOperations {
 public:
  OtherVolumeOperations(fs::path volume, bool across_volumes, int time_step = 0,
                        bool no_hard_links = false)
      : volume_(std::move(volume)),
        across_volumes_(across_volumes),
        time_step_(time_step),
        no_hard_links_(no_hard_links) {}

  Status rename_no_replace(const fs::path& from, const fs::path& to, int* err) override {
    if (across_volumes_ && !is_temporary(from)) return refuse(EXDEV, err);
    if (no_hard_links_) return platform::rename_no_replace(from, to, err, calls_);
    return FileOperations::rename_no_replace(from, to, err);
  }
  Result<platform::FileMetadata> metadata(const fs::path& path, platform::FollowLinks follow,
                                          int* err) override {
    auto m = FileOperations::metadata(path, follow, err);
    if (m && renumbering_ && on_volume(path)) m->inode += renumbered_by_;
    if (!m || !across_volumes_ || !on_volume(path)) return m;
    m->device += 1000;
    if (time_step_ > 0) {
      const int64_t step = time_step_ * int64_t{1'000'000'000};
      m->modified_ns -= (m->modified_ns % step + step) % step;
      m->mode = (m->mode & ~07777) | 0755;
    }
    return m;
  }
  bool inode_numbers_last(const fs::path& path) override {
    return !(renumbering_ && on_volume(path)) && FileOperations::inode_numbers_last(path);
  }

  // The files in `volume` keep no lasting node numbers, as on FUSE, FAT and exFAT: after
  // remount() each shows another one.
  void without_lasting_node_numbers() { renumbering_ = true; }
  void remount() { renumbered_by_ += 1'000'000; }

 private:
  bool on_volume(const fs::path& path) const {
    const std::string p = path.string();
    const std::string v = volume_.string();
    return p.starts_with(v) && (p.size() == v.size() || p[v.size()] == '/');
  }
  fs::path volume_;
  bool across_volumes_;
  int time_step_;
  bool no_hard_links_;
  bool renumbering_ = false;
  ino_t renumbered_by_ = 0;

 protected:
  platform::RenameCalls calls_ = testing::without_hard_links();
};

// OtherVolumeOperations that end the process at the `nth` time `point` is reached.
class KillingOperations : public OtherVolumeOperations {
 public:
  KillingOperations(Point point, int nth, fs::path volume, bool across_volumes, int time_step,
                    bool no_hard_links = false)
      : OtherVolumeOperations(std::move(volume), across_volumes, time_step, no_hard_links),
        point_(point),
        nth_(nth) {
    if (point_ != Point::kAfterClaim) return;
    calls_.create_exclusive = [this](int folder, const char* to) {
      const int fd = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) reached();
      return fd;
    };
  }

  Status rename_no_replace(const fs::path& from, const fs::path& to, int* err) override {
    auto renamed = OtherVolumeOperations::rename_no_replace(from, to, err);
    const bool linked_copy = is_temporary(from);
    if (renamed && ((point_ == Point::kAfterRename && !linked_copy) ||
                    (point_ == Point::kAfterLink && linked_copy))) {
      reached();
    }
    return renamed;
  }
  Status copy_file_exclusive(const fs::path& from, const fs::path& to, platform::FollowLinks follow,
                             platform::FileHash* hash) override {
    if (point_ == Point::kMidCopy && ++seen_ == nth_) {
      // Half the contents written, then the end.
      const std::string contents = read_file(from);
      const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) (void)!::write(fd, contents.data(), contents.size() / 2);
      ::_exit(kKilled);
    }
    return OtherVolumeOperations::copy_file_exclusive(from, to, follow, hash);
  }
  Status remove_file(const fs::path& path) override {
    auto removed = OtherVolumeOperations::remove_file(path);
    if (removed && point_ == Point::kAfterRemoval && !is_temporary(path)) reached();
    return removed;
  }

 private:
  void reached() {
    if (++seen_ == nth_) ::_exit(kKilled);
  }
  Point point_;
  int nth_;
  int seen_ = 0;
};

class InterruptedMoveTest : public testing::OrganizeFixture {
 protected:
  CleanupSuggestion move_to_archive(const std::vector<FileRecord>& files) {
    CleanupSuggestion s;
    s.action = "move";
    s.title = "Archive";
    s.suggested_folder = (dir_ / "archive").string();
    s.files = files;
    return s;
  }

  // Runs `work` in a child on a connection of its own (none is carried across the fork) and
  // returns its exit code.
  int in_child(const std::function<void(SharedDatabase&)>& work) {
    shared_.reset();
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto db = open_connection(db_path_);
      if (!db) ::_exit(1);
      SharedDatabase shared(std::move(*db), db_path_);
      work(shared);
      ::_exit(kFinished);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto db = open_connection(db_path_);
    shared_ = std::make_unique<SharedDatabase>(std::move(*db), db_path_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What an execution writes just before it moves `original` to `destination`: the entry, the
  // journal row and the record of the move, owned by the run with `pid` started at `start`.
  void write_move_in_progress(const std::string& original, const std::string& destination,
                              pid_t pid, std::optional<uint64_t> start) {
    auto g = guard();
    ASSERT_TRUE(g->exec("INSERT INTO organization_actions (action_type, title, created_at) "
                        "VALUES ('move', 'Archive', 1)")
                    .ok());
    auto row = g->prepare(
        "INSERT INTO organization_action_files (action_id, original_path, new_path) "
        "VALUES (?1, ?2, ?3)");
    row->bind(1, g->last_insert_rowid())
        .bind(2, std::string_view(original))
        .bind(3, std::string_view(destination));
    ASSERT_TRUE(row->run().ok());
    auto source = platform::read_metadata(original, platform::FollowLinks::kNo);
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(
        write_move_record(*g, g->last_insert_rowid(), MoveDirection::kExecute, *source).ok());
    const std::string start_text = start ? std::to_string(*start) : "NULL";
    ASSERT_TRUE(g->exec("UPDATE organization_move_records SET pid = " + std::to_string(pid) +
                        ", process_start = " + start_text)
                    .ok());
  }

  // What a move across volumes killed between placing its copy and removing its source leaves:
  // "docs/a.txt" at both places ("archive/a.txt" the copy), its journal row and the record of
  // the move, owned by a run that has ended. The source's record; `copy` receives the copy's
  // path.
  FileRecord leave_second_copy(std::string* copy) {
    auto a = add_file("docs/a.txt", std::string(100000, 'a'));
    *copy = (dir_ / "archive/a.txt").string();
    fs::create_directories(dir_ / "archive");
    fs::copy_file(a.path, *copy);
    write_move_in_progress(a.path, *copy, testing::ended_process_id(), std::nullopt);
    return a;
  }

  // Every regular file and link under the temp folder but the database's own.
  std::set<std::string> files_on_disk() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.is_directory() && !e.is_symlink()) continue;
      const std::string relative = fs::relative(e.path(), dir_.path()).string();
      if (!relative.starts_with("index.sqlite")) out.insert(relative);
    }
    return out;
  }

  // The paths of the index rows, relative to the temp folder as files_on_disk gives them.
  std::set<std::string> files_indexed() {
    std::set<std::string> out;
    auto g = guard();
    auto stmt = g->prepare("SELECT path FROM files");
    while (*stmt->step()) {
      out.insert(fs::relative(stmt->column_text(0), dir_.path()).string());
    }
    return out;
  }
};

// After each kill: the journal lists only files that moved, the start-up settling leaves no
// temporary copy and an index that names the files on disk (no row of a moved file's old path,
// none missing for its new one), and the undo finishes, also onto a volume that keeps
// whole-second or 2-second times. On a 2-second volume (the former folder on FAT) an undo
// killed after a copy had replaced the moved file could never finish: the copy's time, rounded
// down to an even second, no longer matched the recorded one to the second.
TEST_F(InterruptedMoveTest,
       OrphanedRowTemporaryCopyStaleIndexRowOrUndoThatCanNeverFinishAtEachKillPoint) {
  const struct {
    const char* name;
    Phase phase;
    Point point;
    bool across_volumes;
    int time_step;
    int nth;
    const char* volume = "archive";  // the folder standing in for the other volume
    bool no_hard_links = false;
    // The volume's node numbers do not last, and it is remounted after the kill.
    bool remounted = false;
  } cases[] = {
      {"execution, after the second file's rename", Phase::kExecute, Point::kAfterRename, false, 0,
       2},
      {"execution, mid-copy across volumes", Phase::kExecute, Point::kMidCopy, true, 0, 2},
      {"execution, after the copy is linked", Phase::kExecute, Point::kAfterLink, true, 0, 2},
      {"execution, after the copy is linked, whole-second times", Phase::kExecute,
       Point::kAfterLink, true, 1, 2},
      {"execution, after the source's removal, 2-second times at the former place", Phase::kExecute,
       Point::kAfterRemoval, true, 2, 2, "docs"},
      {"undo, after the first file went back", Phase::kUndo, Point::kAfterRename, false, 0, 1},
      {"undo, mid-copy across volumes", Phase::kUndo, Point::kMidCopy, true, 0, 2},
      {"undo, after the copy is linked", Phase::kUndo, Point::kAfterLink, true, 0, 1},
      {"undo, after the copy is linked, whole-second times", Phase::kUndo, Point::kAfterLink, true,
       1, 1},
      {"undo, after the second copy is linked, whole-second times", Phase::kUndo, Point::kAfterLink,
       true, 1, 2},
      {"undo, after the moved file's removal, 2-second times at the former place", Phase::kUndo,
       Point::kAfterRemoval, true, 2, 1, "docs"},
      {"undo, after the second moved file's removal, 2-second times at the former place",
       Phase::kUndo, Point::kAfterRemoval, true, 2, 2, "docs"},
      {"undo, after the copy is linked, 2-second times at the former place", Phase::kUndo,
       Point::kAfterLink, true, 2, 1, "docs"},
      // On a volume without hard links the killed run left its empty claim at the place it was
      // going to: in the index's eyes a file nobody moved there, and for the undo a former
      // place taken by another file.
      {"execution, after the second file's claim, no hard links", Phase::kExecute,
       Point::kAfterClaim, false, 0, 2, "archive", true},
      {"execution across volumes, after the second copy's claim, no hard links", Phase::kExecute,
       Point::kAfterClaim, true, 2, 2, "archive", true},
      {"undo, after the first file's claim, no hard links", Phase::kUndo, Point::kAfterClaim, false,
       0, 1, "archive", true},
      {"undo across volumes, after the second copy's claim, no hard links, 2-second times",
       Phase::kUndo, Point::kAfterClaim, true, 2, 2, "docs", true},
      // Where node numbers do not outlast a remount (FUSE, FAT, exFAT), the settling no longer
      // knew an unmoved file by its record: the claim stayed and the undo never finished.
      {"execution within a volume whose node numbers do not last, after the second claim, "
       "remounted",
       Phase::kExecute, Point::kAfterClaim, false, 0, 2, "", true, true},
      {"undo within such a volume, after the first claim, remounted", Phase::kUndo,
       Point::kAfterClaim, false, 0, 1, "", true, true},
      {"undo within such a volume, after the second rename, remounted", Phase::kUndo,
       Point::kAfterRename, false, 0, 2, "", true, true},
      {"execution from such a volume onto another, after the second copy is linked, remounted",
       Phase::kExecute, Point::kAfterLink, true, 2, 2, "docs", true, true},
      {"undo onto such a volume, after the first copy is linked, remounted", Phase::kUndo,
       Point::kAfterLink, true, 2, 1, "docs", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "archive");
    std::vector<FileRecord> files;
    // Odd seconds, which a 2-second file system cannot keep.
    long long mtime = 1'700'000'001;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      files.push_back(add_file(std::string("docs/") + name, std::string(100000, name[0]), mtime));
      mtime += 2;
    }
    const auto before = files_on_disk();
    const fs::path volume_path = *c.volume ? dir_ / c.volume : dir_.path();
    KillingOperations killer(c.point, c.nth, volume_path, c.across_volumes, c.time_step,
                             c.no_hard_links);
    OtherVolumeOperations volume(volume_path, c.across_volumes, c.time_step, c.no_hard_links);
    if (c.remounted) {
      killer.without_lasting_node_numbers();
      volume.without_lasting_node_numbers();
    }

    int64_t id = 0;
    if (c.phase == Phase::kExecute) {
      EXPECT_EQ(in_child([&](SharedDatabase& shared) {
                  (void)execute_cleanup_suggestion(move_to_archive(files), std::nullopt,
                                                   dir_ / "data", shared, killer);
                }),
                kKilled);
    } else {
      auto done = execute_cleanup_suggestion(move_to_archive(files), std::nullopt, dir_ / "data",
                                             *shared_, volume);
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_EQ(in_child([&](SharedDatabase& shared) {
                  (void)revert_organization_action(done->id, shared, killer);
                }),
                kKilled);
    }

    if (c.remounted) volume.remount();
    ASSERT_TRUE(settle_interrupted_moves(*shared_, volume).ok());
    for (const auto& path : files_on_disk()) EXPECT_FALSE(is_temporary(path)) << path;
    EXPECT_EQ(files_indexed(), files_on_disk());

    auto list = list_organization_actions(*shared_);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 1u);
    id = (*list)[0].id;
    if (c.phase == Phase::kExecute) {
      for (const auto& f : (*list)[0].files) {
        EXPECT_TRUE(fs::exists(f.new_path)) << f.new_path;
        EXPECT_FALSE(fs::exists(f.original_path)) << f.original_path;
      }
    } else {
      EXPECT_EQ((*list)[0].files.size(), 3u);
    }

    auto undone = revert_organization_action(id, *shared_, volume);
    ASSERT_TRUE(undone.ok()) << undone.error();
    for (const auto& f : files) {
      EXPECT_EQ(read_file(f.path), std::string(100000, f.name[0])) << f.path;
      EXPECT_TRUE(record(f.path)) << f.path;
      EXPECT_FALSE(record((dir_ / "archive" / f.name).string())) << f.name;
    }
    EXPECT_EQ(files_on_disk(), before);
    EXPECT_EQ(files_indexed(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_move_records"), 0);
    clear_journal();
  }
}

// A move killed mid-copy never reached its destination; a later suggestion then moved another
// file to that same name. Undoing the killed entry must neither stop on the file that never
// moved nor bring the other file to its place.
TEST_F(InterruptedMoveTest, UndoOfAKilledMoveNeverBringsBackTheFileALaterMoveGaveItsDestination) {
  auto first = add_file("docs/a.txt", "first");
  auto second = add_file("other/a.txt", "second");
  KillingOperations killer(Point::kMidCopy, 1, dir_ / "archive", true, false);
  EXPECT_EQ(in_child([&](SharedDatabase& shared) {
              (void)execute_cleanup_suggestion(move_to_archive({first}), std::nullopt,
                                               dir_ / "data", shared, killer);
            }),
            kKilled);
  auto later =
      execute_cleanup_suggestion(move_to_archive({second}), std::nullopt, dir_ / "data", *shared_);
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_EQ(later->files.size(), 1u);
  EXPECT_EQ(later->files[0].new_path, (dir_ / "archive/a.txt").string());

  auto list = list_organization_actions(*shared_);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  const auto killed =
      std::find_if(list->begin(), list->end(), [&](const auto& a) { return a.id != later->id; });
  ASSERT_NE(killed, list->end());
  EXPECT_TRUE(killed->files.empty());

  // The user moves the file that never moved aside, then undoes the killed entry.
  fs::rename(first.path, dir_ / "docs/a-aside.txt");
  auto undone = revert_organization_action(killed->id, *shared_);
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_FALSE(fs::exists(first.path));
  EXPECT_EQ(read_file(dir_ / "archive/a.txt"), "second");

  auto back = revert_organization_action(later->id, *shared_);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(read_file(second.path), "second");
  EXPECT_EQ(read_file(dir_ / "docs/a-aside.txt"), "first");
}

// The record of a move whose run still goes on (another running copy of this program, started
// when the record says) is left alone; once that run has ended, it is settled. A record whose
// PID another running copy now has, started at another time, was left alone too, listing a move
// that never happened while that copy ran: it is settled at once. A record of an earlier
// version, without a start time, is judged by its PID alone.
TEST_F(InterruptedMoveTest, MoveOfARunStillInProgressIsNotSettledOneWhosePidWasReusedIs) {
  const struct {
    const char* name;
    int start_offset;  // added to the running copy's start time
    bool recorded_start;
    bool settled_while_running;
  } cases[] = {
      {"the run still in progress", 0, true, false},
      {"the PID now another running copy's", 1, true, true},
      {"a record without a start time", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    clear_journal();
    auto a = add_file("docs/a.txt", "alpha");
    testing::RunningChild running;
    const auto start = platform::process_start_time(running.pid());
    ASSERT_TRUE(start);
    write_move_in_progress(
        a.path, (dir_ / "archive/a.txt").string(), running.pid(),
        c.recorded_start ? std::optional<uint64_t>(*start + c.start_offset) : std::nullopt);
    auto during = list_organization_actions(*shared_);
    ASSERT_TRUE(during.ok()) << during.error();
    EXPECT_EQ((*during)[0].files.empty(), c.settled_while_running);

    running.end();
    auto after = list_organization_actions(*shared_);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_TRUE((*after)[0].files.empty());
    EXPECT_EQ(read_file(a.path), "alpha");
  }
}

// A move across volumes killed after linking its copy leaves the file at both places; the
// start-up settling compares the two in full, which for a large file takes seconds. It did so
// holding the shared connection's lock, so every command of the window waited. The files are
// read first now, and a command runs meanwhile.
TEST_F(InterruptedMoveTest, StartUpSettlingKeptEveryCommandWaitingWhileItComparedTwoCopies) {
  std::string copy;
  auto a = leave_second_copy(&copy);
  // When the settling first looks at the copy, a command takes the lock on another thread.
  std::atomic<bool> command_ran{false};
  bool ran_meanwhile = false;
  std::thread command;
  testing::FaultyOperations ops;
  ops.lookup = [&](const fs::path& path, int* err) {
    if (path == fs::path(copy) && !command.joinable()) {
      command = std::thread([&] {
        auto g = shared_->lock();
        command_ran = true;
      });
      // A guard against waiting for ever, not a speed goal: the command gets a minute to run.
      for (int i = 0; i < 600 && !command_ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ran_meanwhile = command_ran;
    }
    return ops.FileOperations::metadata(path, platform::FollowLinks::kNo, err);
  };
  ASSERT_TRUE(settle_interrupted_moves(*shared_, ops).ok());
  if (command.joinable()) command.join();
  EXPECT_TRUE(ran_meanwhile);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(a.path), std::string(100000, 'a'));
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_action_files"), 0);
}

// A command issued while the start-up settling compared a killed move's two copies settled on
// its own under the shared connection's lock: it read both copies again (a 2 GiB copy took
// seconds, twice) with every other command of the window waiting. Now it waits for the settling
// running and uses what that settled: the copies are read once, never under the lock, and
// another command runs while they are read.
TEST_F(InterruptedMoveTest, CommandDuringTheStartUpSettlingReadTheCopiesAgainUnderTheLock) {
  const struct {
    const char* name;
    std::function<Status(int64_t killed, platform::FileOperations&)> run;
  } commands[] = {
      {"list",
       [this](int64_t killed, platform::FileOperations& ops) -> Status {
         auto list = list_organization_actions(*shared_, ops);
         if (!list) return list.take_error();
         EXPECT_EQ(list->size(), 1u);
         EXPECT_EQ(list->at(0).id, killed);
         EXPECT_TRUE(list->at(0).files.empty());
         return {};
       }},
      {"undo",
       [this](int64_t killed, platform::FileOperations& ops) -> Status {
         auto list = revert_organization_action(killed, *shared_, ops);
         if (!list) return list.take_error();
         EXPECT_TRUE(list->at(0).reverted_at.has_value());
         EXPECT_TRUE(list->at(0).files.empty());
         return {};
       }},
      {"execute",
       [this](int64_t, platform::FileOperations& ops) -> Status {
         auto b = add_file("docs/b.txt", "bravo");
         auto done = execute_cleanup_suggestion(move_to_archive({b}), std::nullopt, dir_ / "data",
                                                *shared_, ops);
         if (!done) return done.take_error();
         EXPECT_EQ(done->files.size(), 1u);
         return {};
       }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "archive");
    clear_journal();
    std::string copy;
    auto a = leave_second_copy(&copy);
    const int64_t killed = count("SELECT MAX(id) FROM organization_actions");

    testing::HeldReads ops;
    Status settled = fail("not run");
    std::thread start_up([&] { settled = settle_interrupted_moves(*shared_, ops); });
    ASSERT_TRUE(ops.wait_until_reading());
    {
      // Another command takes the lock while the copies are being read.
      auto g = shared_->lock();
      EXPECT_TRUE(load_organization_actions(*g).ok());
    }
    Status outcome = fail("not run");
    std::thread command([&] { outcome = c.run(killed, ops); });
    ops.release();
    start_up.join();
    command.join();
    EXPECT_TRUE(settled.ok()) << settled.error();
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(ops.reads(), 1);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(read_file(a.path), std::string(100000, 'a'));
  }
}

// A second copy touched after the settling compared it and before it took the lock is not
// compared again under the lock: the record is left for another round, which reads it again
// first, and the copy is then known for what it is.
TEST_F(InterruptedMoveTest, SecondCopyTouchedBetweenItsReadingAndTheLockIsReadAgainOutsideIt) {
  std::string copy;
  auto a = leave_second_copy(&copy);

  struct TouchingReads : platform::FileOperations {
    explicit TouchingReads(SharedDatabase& shared, std::string copy)
        : shared(shared), copy(std::move(copy)) {}
    bool same_contents(const fs::path& x, const fs::path& y) override {
      // Whether the lock is free while reading: a thread of its own takes it.
      std::thread([&] { (void)shared.lock(); }).join();
      const bool same = FileOperations::same_contents(x, y);
      if (++reads == 1) {
        fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
      }
      return same;
    }
    SharedDatabase& shared;
    std::string copy;
    int reads = 0;
  } ops(*shared_, copy);
  ASSERT_TRUE(settle_interrupted_moves(*shared_, ops).ok());
  EXPECT_EQ(ops.reads, 2);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(a.path), std::string(100000, 'a'));
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_move_records"), 0);
}

// A move across volumes killed after placing its copy leaves the file at both places; the
// start-up settling removed the second copy holding the shared connection's lock (a command
// waited 139-235 ms for a 2 GiB copy's blocks to be freed), and so did an undo that found the
// copy left behind. Both now compare and remove without the lock.
TEST_F(InterruptedMoveTest, SettlingOrUndoRemovedALargeSecondCopyHoldingTheLock) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "settling");
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "archive");
    clear_journal();
    std::string copy;
    auto a = leave_second_copy(&copy);
    if (undo) {
      // What a settling of an earlier version left: the row, no record.
      auto g = guard();
      ASSERT_TRUE(g->exec("DELETE FROM organization_move_records").ok());
    }
    testing::LockWatch watch(*shared_);
    if (undo) {
      auto undone = revert_organization_action(count("SELECT MAX(id) FROM organization_actions"),
                                               *shared_, watch);
      ASSERT_TRUE(undone.ok()) << undone.error();
    } else {
      ASSERT_TRUE(settle_interrupted_moves(*shared_, watch).ok());
      EXPECT_EQ(count("SELECT COUNT(*) FROM organization_action_files"), 0);
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(read_file(a.path), std::string(100000, 'a'));
    EXPECT_GE(watch.steps, 2);  // the comparison and the removal
    EXPECT_TRUE(watch.under_lock.empty()) << watch.under_lock.front();
  }
}

// The modification time the volume keeps for `path`, asked of it anew (a FUSE volume's cached
// attributes can still show the time a rename replaced); -1 when nothing is there.
int64_t kept_seconds(const fs::path& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME,
              &sx) != 0) {
    return -1;
  }
  return sx.stx_mtime.tv_sec;
}

// Every regular file under `folder`, relative to it.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory()) out.insert(fs::relative(it->path(), folder).string());
  }
  return out;
}

// On FAT through FUSE a file's node number changes across a remount (and whenever the kernel
// forgets an idle node), a rename stamps the current time on the file, and times are kept in
// 2-second steps. A move within the volume killed between its empty claim and the rename, then
// a remount, left the claim for good: the settling no longer knew the unmoved file by its node
// number, took the move for done and kept its journal row, and every undo stopped on "Cannot
// revert because the original path already exists"; an undo killed before its rename the same.
// An undo killed after a file had gone back onto FAT never finished: the copy carried the time
// of the move, and the check that the file was back wanted the time of the record. Each now
// settles, or finishes when retried, with every file back, its time kept, nothing left over.
TEST_F(InterruptedMoveTest, KilledMoveOnAFuseFatVolumeLeftAClaimOrAnUndoThatCouldNeverFinish) {
  testing::FatMount fat(dir_ / "fat.img", dir_ / "fat");
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  const struct {
    const char* name;
    Phase phase;
    Point point;
    int nth;
    bool stash;  // stashed onto ext4 rather than moved within the volume
    bool remount;
  } cases[] = {
      {"move within FAT, killed after the second claim, remounted", Phase::kExecute,
       Point::kAfterClaim, 2, false, true},
      {"undo within FAT, killed after the first claim", Phase::kUndo, Point::kAfterClaim, 1, false,
       false},
      {"undo within FAT, killed after the first claim, remounted", Phase::kUndo, Point::kAfterClaim,
       1, false, true},
      {"undo within FAT, killed after the first rename, remounted", Phase::kUndo,
       Point::kAfterRename, 1, false, true},
      {"undo of a stash from FAT, killed after the first file went back", Phase::kUndo,
       Point::kAfterRemoval, 1, true, false},
      {"undo of a stash from FAT, killed after the second file went back, remounted", Phase::kUndo,
       Point::kAfterRemoval, 2, true, true},
      {"undo of a stash from FAT, killed after a copy was placed, remounted", Phase::kUndo,
       Point::kAfterLink, 1, true, true},
      {"stash from FAT, killed after the second copy was placed, remounted", Phase::kExecute,
       Point::kAfterLink, 2, true, true},
  };
  const int64_t dated = 1'590'000'001;  // an odd second, which FAT cannot keep
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fat.path() / "docs");
    fs::remove_all(fat.path() / "archive");
    fs::remove_all(dir_ / "data");
    std::vector<FileRecord> files;
    for (const char* name : {"f00001.txt", "f00002.txt", "f00003.txt"}) {
      const fs::path path = fat.path() / "docs" / name;
      testing::write_file(path, std::string(20000, name[5]));
      testing::set_mtime(path, dated);
      files.push_back(index_path(path, fat.path().string()));
    }
    CleanupSuggestion suggestion = move_to_archive(files);
    if (c.stash) {
      suggestion.action = "stash";
    } else {
      suggestion.suggested_folder = (fat.path() / "archive").string();
    }
    KillingOperations killer(c.point, c.nth, dir_ / "nothing", false, 0, true);
    if (c.phase == Phase::kExecute) {
      EXPECT_EQ(in_child([&](SharedDatabase& shared) {
                  (void)execute_cleanup_suggestion(suggestion, std::nullopt, dir_ / "data", shared,
                                                   killer);
                }),
                kKilled);
    } else {
      auto done = execute_cleanup_suggestion(suggestion, std::nullopt, dir_ / "data", *shared_);
      ASSERT_TRUE(done.ok()) << done.error();
      ASSERT_EQ(done->files.size(), 3u);
      EXPECT_EQ(in_child([&](SharedDatabase& shared) {
                  (void)revert_organization_action(done->id, shared, killer);
                }),
                kKilled);
    }
    if (c.remount) {
      ASSERT_TRUE(fat.remount()) << fat.why_not();
    }

    auto list = list_organization_actions(*shared_);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 1u);
    if (c.phase == Phase::kExecute) {
      for (const auto& f : (*list)[0].files) {
        EXPECT_FALSE(fs::exists(f.original_path)) << f.original_path;
      }
    }
    auto undone = revert_organization_action((*list)[0].id, *shared_);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_TRUE((*undone)[0].reverted_at.has_value());
    auto again = revert_organization_action((*list)[0].id, *shared_);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "This action has already been reverted.");

    EXPECT_EQ(files_under(fat.path()),
              (std::set<std::string>{"docs/f00001.txt", "docs/f00002.txt", "docs/f00003.txt"}));
    EXPECT_TRUE(files_under(dir_ / "data").empty());
    for (const auto& f : files) {
      EXPECT_EQ(read_file(f.path), std::string(20000, f.name[5])) << f.path;
      EXPECT_LT(std::abs(kept_seconds(f.path) - dated), 2) << f.path;
      EXPECT_TRUE(record(f.path)) << f.path;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_move_records"), 0);
    clear_journal();
    ASSERT_TRUE(guard()->exec("DELETE FROM files").ok());
  }
}

}  // namespace
}  // namespace pindor
