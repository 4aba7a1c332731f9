#include "platform/file_copy.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The file systems that do not know RENAME_NOREPLACE answer EINVAL (or ENOSYS on old kernels).
int refuse_with_einval(const char*, const char*) {
  errno = EINVAL;
  return -1;
}
int refuse_with_enosys(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
int fail_across_volumes(const char*, const char*) {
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
