// A clean-up and its undo in a folder that another user may change: between the suggestion and
// its execution, or between the execution and the undo, the other user renames a folder away
// and puts a link to one of this user's private folders in its place. The move must act on the
// file the user chose, where the user chose it, or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"
#include "organize_fixture.h"
#include "testing/other_user.h"
#include "testing/scratch_mount.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;

// Makes `change` as another local user where the tests can play one (as root, in CI);
// elsewhere this user makes it, which the mover cannot tell apart.
bool as_other_user(const std::function<bool()>& change) {
  return testing::can_play_other_user() ? testing::as_other_user(change) : change();
}

// The other user's swap: `folder` renamed away, a link to `target` in its place.
bool swap_for_link(const fs::path& folder, const fs::path& target) {
  return as_other_user([&] {
    std::error_code ec;
    fs::rename(folder, folder.string() + "-away", ec);
    if (ec) return false;
    fs::create_directory_symlink(target, folder, ec);
    return !ec;
  });
}

enum class Action { kStash, kMove, kRename, kKeepOne };
enum class Volume { kOne, kTmpfs };
enum class When { kBeforeExecute, kBeforeUndo };

struct Case {
  Action action;
  Volume volume;
  When when;
};

std::string name_of(const Case& c) {
  const char* action[] = {"stash", "move", "rename", "keep one"};
  return std::string(action[static_cast<int>(c.action)]) +
         (c.volume == Volume::kOne ? ", one volume" : ", across a tmpfs") +
         (c.when == When::kBeforeExecute ? ", before the execute" : ", before the undo");
}

class SwappedFolderTest : public testing::OrganizeFixture {
 protected:
  void SetUp() override {
    OrganizeFixture::SetUp();
    // The other user reaches the shared tree; this user's private folder stays 0700.
    fs::permissions(dir_.path(), fs::perms(0755));
  }

  // The folder everyone in a group may change (here: everyone), the scan root.
  fs::path shared() const { return dir_ / "tree/shared"; }
  // This user's private folder that the other user's link points at.
  fs::path private_folder() const { return dir_ / "private2"; }
};

TEST_F(SwappedFolderTest, AFolderSwappedForALinkStopsThatFileAndTheOthersGoOn) {
  const Case cases[] = {
      {Action::kStash, Volume::kOne, When::kBeforeExecute},
      {Action::kStash, Volume::kTmpfs, When::kBeforeExecute},
      {Action::kMove, Volume::kOne, When::kBeforeExecute},
      {Action::kMove, Volume::kTmpfs, When::kBeforeExecute},
      {Action::kRename, Volume::kOne, When::kBeforeExecute},
      {Action::kRename, Volume::kTmpfs, When::kBeforeExecute},
      {Action::kKeepOne, Volume::kOne, When::kBeforeExecute},
      {Action::kKeepOne, Volume::kTmpfs, When::kBeforeExecute},
      {Action::kStash, Volume::kOne, When::kBeforeUndo},
      {Action::kStash, Volume::kTmpfs, When::kBeforeUndo},
      {Action::kMove, Volume::kOne, When::kBeforeUndo},
      {Action::kMove, Volume::kTmpfs, When::kBeforeUndo},
      {Action::kRename, Volume::kOne, When::kBeforeUndo},
      {Action::kRename, Volume::kTmpfs, When::kBeforeUndo},
      {Action::kKeepOne, Volume::kOne, When::kBeforeUndo},
      {Action::kKeepOne, Volume::kTmpfs, When::kBeforeUndo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c));
    clear_journal();
    ASSERT_TRUE(guard()->exec("DELETE FROM scan_roots").ok());
    std::error_code ec;
    fs::remove_all(dir_ / "tree", ec);
    fs::remove_all(private_folder(), ec);
    // The other volume: the stash (the data folder), a move's target, or for a rename the
    // shared tree itself.
    testing::ScratchMount usb(dir_ / "usb");
    if (c.volume == Volume::kTmpfs && !usb.mounted()) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (not root)";
    }
    const bool tree_on_usb = c.volume == Volume::kTmpfs && c.action == Action::kRename;
    const fs::path tree = tree_on_usb ? usb.path() : dir_ / "tree";
    const fs::path root = tree / "shared";
    write_file(root / "old/plan.txt", "shared plan");
    write_file(root / "other/notes.txt", "other notes");
    write_file(private_folder() / "plan.txt", "private plan");
    fs::permissions(private_folder(), fs::perms(0700));
    fs::permissions(tree, fs::perms(0755));
    fs::permissions(root, fs::perms(0777));
    fs::permissions(root / "old", fs::perms(0777));
    add_scan_root(root.string());
    auto plan = index_path(root / "old/plan.txt", root.string());
    auto notes = index_path(root / "other/notes.txt", root.string());

    const fs::path data = c.volume == Volume::kTmpfs ? usb.path() / "data" : dir_ / "data";
    CleanupSuggestion s;
    s.id = "test";
    s.kind = c.action == Action::kKeepOne ? "duplicates" : "Test";
    s.title = c.action == Action::kKeepOne ? "Stashed 2 copies of plan.txt" : "Tidy up";
    s.reason = "Because.";
    s.files = {plan, notes};
    switch (c.action) {
      case Action::kStash:
      case Action::kKeepOne:
        s.action = "stash";
        break;
      case Action::kMove:
        s.action = "move";
        s.suggested_folder =
            (c.volume == Volume::kTmpfs ? usb.path() / "Archive" : root / "Archive").string();
        break;
      case Action::kRename:
        s.action = "rename";
        s.suggested_name = "renamed.txt";
        break;
    }
    const fs::path old_folder = root / "old";

    if (c.when == When::kBeforeExecute) {
      ASSERT_TRUE(swap_for_link(old_folder, private_folder()));
      auto r = execute_cleanup_suggestion(s, std::nullopt, data, *shared_);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), plan.path + " was left where it was: " + old_folder.string() +
                               " is a symbolic link, and Pindor moves files only through real "
                               "folders");
      // The private file stays as it was, and so does the shared one in the folder moved away.
      EXPECT_EQ(read_file(private_folder() / "plan.txt"), "private plan");
      EXPECT_EQ(names_in(private_folder()), std::vector<std::string>{"plan.txt"});
      EXPECT_EQ(read_file(root / "old-away/plan.txt"), "shared plan");
      // The other file of the action went on, and is the one file of its entry.
      EXPECT_FALSE(fs::exists(notes.path));
      EXPECT_EQ(count("SELECT COUNT(*) FROM organization_action_files"), 1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 1);
      continue;
    }

    auto r = execute_cleanup_suggestion(s, std::nullopt, data, *shared_);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->files.size(), 2u);
    const fs::path moved_plan = r->files[0].new_path;
    ASSERT_TRUE(swap_for_link(old_folder, private_folder()));
    auto undone = revert_organization_action(r->id, *shared_);
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(undone.error(), moved_plan.string() +
                                  " was left where it was: " + old_folder.string() +
                                  " is a symbolic link, and Pindor moves files only through "
                                  "real folders");
    // The file stays where the execution put it (a renamed one in the folder moved away);
    // nothing went into the private folder.
    const fs::path stays =
        c.action == Action::kRename ? root / "old-away" / moved_plan.filename() : moved_plan;
    EXPECT_EQ(read_file(stays), "shared plan");
    EXPECT_EQ(names_in(private_folder()), std::vector<std::string>{"plan.txt"});
    EXPECT_EQ(read_file(private_folder() / "plan.txt"), "private plan");
    // The other file is back, and the entry stays open for a retry.
    EXPECT_EQ(read_file(notes.path), "other notes");
    EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions WHERE reverted_at IS NULL"), 1);
  }
}

// The target folder of a move is swapped for a link to ~/.ssh before the execute: the file
// does not go there, whatever the journal would have said.
TEST_F(SwappedFolderTest, AMovesTargetFolderSwappedForALinkTakesNoFile) {
  const fs::path root = shared();
  write_file(root / "letter.txt", "letter");
  fs::create_directories(root / "Archive");
  fs::create_directories(private_folder() / ".ssh");
  fs::permissions(dir_ / "tree", fs::perms(0755));
  fs::permissions(root, fs::perms(0777));
  fs::permissions(root / "Archive", fs::perms(0777));
  add_scan_root(root.string());
  auto letter = index_path(root / "letter.txt", root.string());
  CleanupSuggestion s;
  s.id = "test";
  s.kind = "Test";
  s.action = "move";
  s.title = "Archive it";
  s.suggested_folder = "Archive";
  s.files = {letter};
  ASSERT_TRUE(swap_for_link(root / "Archive", private_folder() / ".ssh"));
  auto r = execute_cleanup_suggestion(s, std::nullopt, dir_ / "data", *shared_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), letter.path + " was left where it was: " + (root / "Archive").string() +
                           " is a symbolic link, and Pindor moves files only through real folders");
  EXPECT_EQ(read_file(letter.path), "letter");
  EXPECT_TRUE(names_in(private_folder() / ".ssh").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM organization_actions"), 0);
}

}  // namespace
}  // namespace pindor
