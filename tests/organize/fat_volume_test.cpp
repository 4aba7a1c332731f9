// Executing and undoing on a real FAT volume mounted through FUSE (fusefat): no RENAME_NOREPLACE,
// no hard links, names that ignore case. Skipped where FUSE mounting is not possible.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "fat_mount.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"
#include "organize_fixture.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;

class FatVolumeTest : public testing::OrganizeFixture {
 protected:
  void SetUp() override {
    OrganizeFixture::SetUp();
    fat_ = std::make_unique<testing::FatMount>(dir_ / "fat.img", dir_ / "fat");
    if (!fat_->mounted()) GTEST_SKIP() << fat_->why_not();
  }

  FileRecord on_fat(const std::string& relative, const std::string& contents) {
    const fs::path path = fat_->path() / relative;
    write_file(path, contents);
    return index_path(path, fat_->path().string());
  }

  Result<OrganizationAction> execute(const std::string& action, std::vector<FileRecord> files,
                                     const std::string& name_or_folder = "") {
    CleanupSuggestion s;
    s.action = action;
    s.title = "Tidy";
    s.files = std::move(files);
    if (action == "rename") s.suggested_name = name_or_folder;
    if (action == "move") s.suggested_folder = name_or_folder;
    return execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_);
  }

  std::unique_ptr<testing::FatMount> fat_;
};

// The modification time the volume keeps for `path`, asked of it anew: the kernel's cached
// attributes can still show the time a rename has just replaced.
int64_t modified_seconds(const fs::path& path) {
  struct statx sx {};
  EXPECT_EQ(
      ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_MTIME, &sx),
      0)
      << path;
  return sx.stx_mtime.tv_sec;
}

// FAT keeps times in steps of 2 seconds.
constexpr int64_t kFatTimeStep = 2;

// Every rename within the volume, move onto it and undo of a stash taken from it failed with
// "Operation not permitted": renameat2 refused RENAME_NOREPLACE and link() then refused too.
TEST_F(FatVolumeTest, EveryMoveOntoOrWithinAFuseFatVolumeAndEveryUndoFailed) {
  const fs::path fat = fat_->path();
  auto report = on_fat("docs/report.txt", "report");
  auto plan = on_fat("docs/plan.txt", "plan");
  auto old = on_fat("docs/old.txt", "old");
  auto notes = add_file("local/notes.txt", "notes");
  write_file(fat / "incoming/notes.txt", "theirs");

  auto renamed = execute("rename", {report}, "final.txt");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  auto moved = execute("move", {plan}, (fat / "archive").string());
  ASSERT_TRUE(moved.ok()) << moved.error();
  auto stashed = execute("stash", {old});
  ASSERT_TRUE(stashed.ok()) << stashed.error();
  auto onto = execute("move", {notes}, (fat / "incoming").string());
  ASSERT_TRUE(onto.ok()) << onto.error();
  EXPECT_EQ(names_in(fat / "docs"), std::vector<std::string>{"final.txt"});
  EXPECT_EQ(read_file(fat / "archive/plan.txt"), "plan");
  EXPECT_EQ(read_file(stashed->files.at(0).new_path), "old");
  // The name taken on the volume is kept; the file takes the next one.
  EXPECT_EQ(onto->files.at(0).new_path, (fat / "incoming/notes (1).txt").string());
  EXPECT_EQ(read_file(fat / "incoming/notes.txt"), "theirs");
  EXPECT_EQ(read_file(fat / "incoming/notes (1).txt"), "notes");
  EXPECT_FALSE(fs::exists(notes.path));

  for (const auto* action : {&*onto, &*stashed, &*moved, &*renamed}) {
    auto undone = revert_organization_action(action->id, *shared_);
    ASSERT_TRUE(undone.ok()) << action->action_type << ": " << undone.error();
    const auto entry = std::find_if(undone->begin(), undone->end(),
                                    [&](const auto& a) { return a.id == action->id; });
    ASSERT_NE(entry, undone->end());
    EXPECT_TRUE(entry->reverted_at.has_value());
  }
  EXPECT_EQ(names_in(fat / "docs"),
            (std::vector<std::string>{"old.txt", "plan.txt", "report.txt"}));
  EXPECT_EQ(read_file(fat / "docs/old.txt"), "old");
  EXPECT_EQ(read_file(notes.path), "notes");
  EXPECT_EQ(names_in(fat / "incoming"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(names_in(fat / "archive"), std::vector<std::string>{});
  EXPECT_TRUE(record(report.path));
  EXPECT_TRUE(record(old.path));
}

// FAT ignores case: "budget.xlsx" is the entry "Budget.xlsx", so a rename to it changed
// nothing but gave the file the name "budget (1).xlsx" and a History entry; so did a move into
// "OWN" of a file in "own", which through FUSE has a node number of its own.
TEST_F(FatVolumeTest, CaseOnlyRenameOnAFuseFatVolumeRenamedToANumberedName) {
  auto budget = on_fat("own/Budget.xlsx", "budget");
  for (const char* wanted : {"Budget.xlsx", "budget.xlsx", "BUDGET.XLSX "}) {
    SCOPED_TRACE(wanted);
    auto r = execute("rename", {budget}, wanted);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No files were moved. They may have already been moved or removed.");
    EXPECT_EQ(names_in(fat_->path() / "own"), std::vector<std::string>{"Budget.xlsx"});
  }
  // The same with a move into the file's own folder spelled in another case.
  for (const char* folder : {"OWN", "own/", "Own/."}) {
    SCOPED_TRACE(folder);
    auto r = execute("move", {budget}, (fat_->path() / folder).string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No files were moved. They may have already been moved or removed.");
    EXPECT_EQ(names_in(fat_->path() / "own"), std::vector<std::string>{"Budget.xlsx"});
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 0);
  auto other = execute("rename", {budget}, "budget-2026.xlsx");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(names_in(fat_->path() / "own"), std::vector<std::string>{"budget-2026.xlsx"});
}

// A file dated 2020 moved onto FAT through FUSE took the time of the move, and its undo left it
// at that time; a stash from FAT and its undo brought the files back dated "now"; so did a
// rename or a move within the volume. The volume stamps the current time on a file at a rename
// (and some at a sync), after the copy had set the file's own. Each now keeps its time to the 2
// seconds FAT stores, also after the undo.
TEST_F(FatVolumeTest, MoveOntoFatThroughFuseTookTheTimeOfTheMoveAndUndoKeptIt) {
  const int64_t dated = 1'590'000'001;  // May 2020, an odd second
  const fs::path fat = fat_->path();
  auto date = [&](const FileRecord& file) {
    testing::set_mtime(file.path, dated);
    return index_path(file.path, fat.string());
  };
  const struct {
    const char* name;
    std::function<FileRecord()> file;
    const char* action;
    std::string target;
  } cases[] = {
      {"move from ext4 onto FAT", [&] { return add_file("local/report.txt", "report", dated); },
       "move", (fat / "incoming").string()},
      {"stash from FAT", [&] { return date(on_fat("docs/plan.txt", "plan")); }, "stash", ""},
      {"rename within FAT", [&] { return date(on_fat("docs/notes.txt", "notes")); }, "rename",
       "final.txt"},
      {"move within FAT", [&] { return date(on_fat("docs/list.txt", "list")); }, "move",
       (fat / "archive").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileRecord file = c.file();
    ASSERT_EQ(modified_seconds(file.path), file.path.starts_with(fat.string()) ? dated - 1 : dated);
    auto done = execute(c.action, {file}, c.target);
    ASSERT_TRUE(done.ok()) << done.error();
    ASSERT_EQ(done->files.size(), 1u);
    const std::string moved = done->files[0].new_path;
    EXPECT_LT(std::abs(modified_seconds(moved) - dated), kFatTimeStep) << moved;
    auto undone = revert_organization_action(done->id, *shared_);
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_LT(std::abs(modified_seconds(file.path) - dated), kFatTimeStep) << file.path;
    EXPECT_FALSE(fs::exists(moved));
  }
}

}  // namespace
}  // namespace pindor
