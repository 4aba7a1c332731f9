#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The file systems that do not know RENAME_NOREPLACE answer EINVAL (or ENOSYS on old kernels).
int refuse_with_einval(int, const char*, int, const char*) {
  errno = EINVAL;
  return -1;
}
int refuse_with_enosys(int, const char*, int, const char*) {
  errno = ENOSYS;
  return -1;
}
int fail_across_volumes(int, const char*, int, const char*) {
  errno = EXDEV;
  return -1;
}

TEST(RenameNoReplaceTest, RefusedFlagFallsBackToLinkAndUnlinkThatNeverReplaces) {
  for (auto refuse : {&refuse_with_einval, &refuse_with_enosys}) {
    TempDir dir;
    write_file(dir / "from.txt", "moved");
    int err = -1;
    ASSERT_TRUE(rename_no_replace(dir / "from.txt", dir / "to.txt", &err, refuse).ok());
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(fs::exists(dir / "from.txt"));
    EXPECT_EQ(read_file(dir / "to.txt"), "moved");

    // A taken name stays as it was, and so does the file that was to move.
    write_file(dir / "other.txt", "other");
    const auto s = rename_no_replace(dir / "other.txt", dir / "to.txt", &err, refuse);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(read_file(dir / "to.txt"), "moved");
    EXPECT_EQ(read_file(dir / "other.txt"), "other");
  }
}

TEST(RenameNoReplaceTest, OtherFailuresOfTheFirstAttemptAreReturnedWithoutFallback) {
  TempDir dir;
  write_file(dir / "from.txt", "x");
  int err = 0;
  EXPECT_FALSE(
      rename_no_replace(dir / "from.txt", dir / "to.txt", &err, &fail_across_volumes).ok());
  EXPECT_EQ(err, EXDEV);
  EXPECT_TRUE(fs::exists(dir / "from.txt"));
  EXPECT_FALSE(fs::exists(dir / "to.txt"));
}

// FAT and exFAT through FUSE refuse RENAME_NOREPLACE (EINVAL) and make no hard links (EPERM):
// every rename failed with "Operation not permitted". Now the name is claimed with an empty
// file of our own and the file renamed over that claim, which never replaces another file.
RenameCalls without_hard_links() {
  RenameCalls calls = system_rename_calls();
  calls.rename_no_replace = &refuse_with_einval;
  calls.link = [](int, const char*, int, const char*) {
    errno = EPERM;
    return -1;
  };
  return calls;
}

TEST(RenameNoReplaceTest, VolumeWithoutTheFlagOrHardLinksRefusedEveryRename) {
  TempDir dir;
  write_file(dir / "from.txt", "moved");
  int err = -1;
  ASSERT_TRUE(rename_no_replace(dir / "from.txt", dir / "to.txt", &err, without_hard_links()).ok());
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(fs::exists(dir / "from.txt"));
  EXPECT_EQ(read_file(dir / "to.txt"), "moved");

  // A taken name is refused before anything is made.
  write_file(dir / "other.txt", "other");
  auto s = rename_no_replace(dir / "other.txt", dir / "to.txt", &err, without_hard_links());
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(read_file(dir / "to.txt"), "moved");
  EXPECT_EQ(read_file(dir / "other.txt"), "other");

  // Another program's file takes the name between the claim and the rename: it stays.
  RenameCalls swapped = without_hard_links();
  swapped.create_exclusive = [&](int folder, const char* to) {
    const int fd = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    write_file(dir / "theirs.tmp", "theirs");
    fs::rename(dir / "theirs.tmp", dir / to);
    return fd;
  };
  s = rename_no_replace(dir / "other.txt", dir / "new.txt", &err, swapped);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(read_file(dir / "new.txt"), "theirs");
  EXPECT_EQ(read_file(dir / "other.txt"), "other");

  // So does one that writes into the claim.
  RenameCalls written = without_hard_links();
  written.create_exclusive = [](int folder, const char* to) {
    const int fd = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    (void)!::write(fd, "x", 1);
    return fd;
  };
  s = rename_no_replace(dir / "other.txt", dir / "written.txt", &err, written);
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(read_file(dir / "written.txt"), "x");
  EXPECT_EQ(read_file(dir / "other.txt"), "other");

  // A rename that fails over the claim takes the claim back.
  RenameCalls refused = without_hard_links();
  refused.rename = [](int, const char*, int, const char*) {
    errno = EACCES;
    return -1;
  };
  s = rename_no_replace(dir / "other.txt", dir / "claimed.txt", &err, refused);
  EXPECT_EQ(err, EACCES);
  EXPECT_FALSE(fs::exists(dir / "claimed.txt"));
  EXPECT_EQ(read_file(dir / "other.txt"), "other");

  // A folder is never renamed over a claimed file: the link's answer stands.
  fs::create_directory(dir / "folder");
  s = rename_no_replace(dir / "folder", dir / "folder2", &err, without_hard_links());
  EXPECT_EQ(err, EPERM);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_FALSE(fs::exists(dir / "folder2"));
}

TEST(RenameNoReplaceTest, RealRenameNeverReplaces) {
  TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  int err = 0;
  EXPECT_FALSE(rename_no_replace(dir / "a", dir / "b", &err).ok());
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(read_file(dir / "b"), "b");
  ASSERT_TRUE(rename_no_replace(dir / "a", dir / "c", &err).ok());
  EXPECT_EQ(read_file(dir / "c"), "a");
}

}  // namespace
}  // namespace pindor::platform
