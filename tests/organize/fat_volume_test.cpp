// Executing and undoing on a real FAT volume mounted through FUSE (fusefat): no RENAME_NOREPLACE,
// no hard links, names that ignore case. Skipped where FUSE mounting is not possible.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace pindor
