// What a stash writes is private to the user who stashed: on a shared computer the home folder
// is open to every local user and the umask is 022, yet a file taken from a private folder must
// not become readable once it lies in the stash, not even while it is being copied there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "faulty_operations.h"
#include "organize/organization_journal.h"
#include "organize/suggestion_executor.h"
#include "organize_fixture.h"
#include "testing/other_user.h"
#include "testing/scratch_mount.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PrivateStashTest : public testing::OrganizeFixture {};

TEST_F(PrivateStashTest, AStashAcrossVolumesAndItsUndoLeaveOthersNothingToRead) {
  // The stash on another volume, so that the file is copied there; a data folder not made yet.
  testing::ScratchMount usb(dir_ / "usb", false, "16m");
  if (!usb.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (not root)";
  const fs::path data = usb.path() / "share" / platform::kBundleIdentifier;
  fs::permissions(dir_.path(), fs::perms(0755));
  const fs::path personal = dir_ / "personal";
  write_file(personal / "letter.txt", std::string(300 << 10, 'l'));  // copied in several pieces
  fs::permissions(personal / "letter.txt", fs::perms(0644));
  fs::permissions(personal, fs::perms(0700));
  add_scan_root(dir_.path().string());
  auto letter = index_path(personal / "letter.txt", dir_.path().string());

  // The copy's mode as it is written, seen at each of its pieces.
  testing::FaultyOperations ops;
  std::map<mode_t, int> copy_modes;
  ops.observe_copy = [&](const fs::path& copy, int64_t) { ++copy_modes[mode_of(copy)]; };

  CleanupSuggestion s;
  s.id = "test";
  s.kind = "Test";
  s.action = "stash";
  s.title = "Old letters";
  s.files = {letter};
  const mode_t old_mask = ::umask(022);
  auto r = execute_cleanup_suggestion(s, std::nullopt, data, *shared_, ops);
  ::umask(old_mask);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->files.size(), 1u);
  const fs::path stashed = r->files[0].new_path;
  const fs::path sub = stashed.parent_path();

  ASSERT_EQ(copy_modes.size(), 1u);
  EXPECT_EQ(copy_modes.begin()->first, 0600u);
  const std::pair<fs::path, mode_t> expected[] = {
      {usb.path() / "share", 0700},
      {data, 0700},
      {data / kStashFolderName, 0700},
      {sub, 0700},
      {stashed, 0644},  // the file keeps its own mode
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;

  if (testing::can_play_other_user()) {
    // Another user reaches neither the stash nor the file in it.
    EXPECT_TRUE(testing::as_other_user([&] {
      return ::open(stashed.c_str(), O_RDONLY) < 0 && errno == EACCES &&
             ::open(sub.c_str(), O_RDONLY | O_DIRECTORY) < 0 &&
             ::open((data / kStashFolderName).c_str(), O_RDONLY | O_DIRECTORY) < 0;
    }));
  } else {
    std::printf("the other user's reads are not tried: the tests do not run as root\n");
  }

  // The undo brings the file back with its mode; its copy back is private while it is made.
  copy_modes.clear();
  auto undone = revert_organization_action(r->id, *shared_, ops);
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_EQ(read_file(letter.path), std::string(300 << 10, 'l'));
  EXPECT_EQ(mode_of(letter.path), 0644u);
  ASSERT_EQ(copy_modes.size(), 1u);
  EXPECT_EQ(copy_modes.begin()->first, 0600u);
}

}  // namespace
}  // namespace pindor
