// Runs killed part-way: a forked child executes a suggestion (or undoes one) and ends at once,
// as a kill -9 would, from inside one file operation; the parent then retries the undo, which
// must bring every file back and leave no stray file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "faulty_operations.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"
#include "organize_fixture.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::refuse;

constexpr int kKilled = 42;
constexpr int kFinished = 43;

enum class Phase { kExecute, kUndo };
enum class Point { kAfterRename, kMidCopy, kAfterLink };

bool is_temporary(const fs::path& path) {
  return path.filename().string().starts_with(".pindor-move-");
}

// Real operations (across volumes: every rename of a file, not of a temporary copy, reports
// EXDEV) that end the process at the `nth` time `point` is reached.
class KillingOperations : public platform::FileOperations {
 public:
  KillingOperations(Point point, int nth, bool across_volumes)
      : point_(point), nth_(nth), across_volumes_(across_volumes) {}

  Status rename_no_replace(const fs::path& from, const fs::path& to, int* err) override {
    if (across_volumes_ && !is_temporary(from)) return refuse(EXDEV, err);
    auto renamed = FileOperations::rename_no_replace(from, to, err);
    const bool linked_copy = is_temporary(from);
    if (renamed && ((point_ == Point::kAfterRename && !linked_copy) ||
                    (point_ == Point::kAfterLink && linked_copy))) {
      reached();
    }
    return renamed;
  }
  Status copy_file_exclusive(const fs::path& from, const fs::path& to,
                             platform::FollowLinks follow) override {
    if (point_ == Point::kMidCopy && ++seen_ == nth_) {
      // Half the contents written, then the end.
      const std::string contents = read_file(from);
      const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) (void)!::write(fd, contents.data(), contents.size() / 2);
      ::_exit(kKilled);
    }
    return FileOperations::copy_file_exclusive(from, to, follow);
  }

 private:
  void reached() {
    if (++seen_ == nth_) ::_exit(kKilled);
  }
  Point point_;
  int nth_;
  bool across_volumes_;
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
};

TEST_F(InterruptedMoveTest, OrphanedMoveAndUndoThatCanNeverFinishAtEachKillPoint) {
  const struct {
    const char* name;
    Phase phase;
    Point point;
    bool across_volumes;
    int nth;
  } cases[] = {
      {"execution, after the second file's rename", Phase::kExecute, Point::kAfterRename, false, 2},
      {"execution, mid-copy across volumes", Phase::kExecute, Point::kMidCopy, true, 2},
      {"execution, after the copy is linked", Phase::kExecute, Point::kAfterLink, true, 2},
      {"undo, after the first file went back", Phase::kUndo, Point::kAfterRename, false, 1},
      {"undo, mid-copy across volumes", Phase::kUndo, Point::kMidCopy, true, 2},
      {"undo, after the copy is linked", Phase::kUndo, Point::kAfterLink, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "archive");
    std::vector<FileRecord> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      files.push_back(add_file(std::string("docs/") + name, std::string(100000, name[0])));
    }
    const auto before = files_on_disk();
    KillingOperations killer(c.point, c.nth, c.across_volumes);

    int64_t id = 0;
    if (c.phase == Phase::kExecute) {
      EXPECT_EQ(in_child([&](SharedDatabase& shared) {
                  (void)execute_cleanup_suggestion(move_to_archive(files), std::nullopt,
                                                   dir_ / "data", shared, killer);
                }),
                kKilled);
      auto list = list_organization_actions(*shared_);
      ASSERT_TRUE(list.ok());
      for (const auto& entry : *list) id = std::max(id, entry.id);
    } else {
      auto done =
          execute_cleanup_suggestion(move_to_archive(files), std::nullopt, dir_ / "data", *shared_);
      ASSERT_TRUE(done.ok()) << done.error();
      id = done->id;
      EXPECT_EQ(in_child([&](SharedDatabase& shared) {
                  (void)revert_organization_action(id, shared, killer);
                }),
                kKilled);
    }

    auto undone = revert_organization_action(id, *shared_);
    ASSERT_TRUE(undone.ok()) << undone.error();
    for (const auto& f : files) {
      EXPECT_EQ(read_file(f.path), std::string(100000, f.name[0])) << f.path;
      EXPECT_TRUE(record(f.path)) << f.path;
      EXPECT_FALSE(record((dir_ / "archive" / f.name).string())) << f.name;
    }
    EXPECT_EQ(files_on_disk(), before);
  }
}

}  // namespace
}  // namespace pindor
