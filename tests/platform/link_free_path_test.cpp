#include "platform/link_free_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_copy.h"
#include "platform/file_operations.h"
#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Both ways of walking, the kernel's and the one of kernels without openat2, in every test.
class LinkFreePathTest : public ::testing::TestWithParam<LinkFreeWalk> {
 protected:
  void SetUp() override { set_link_free_walk(GetParam()); }
  void TearDown() override { set_link_free_walk(LinkFreeWalk::kOpenat2); }
};

// A shared folder whose "old" was swapped for a link to a private one, at each depth of the
// path a move walks.
struct Swapped {
  const char* link;  // the component that is a link, below the temp folder
  const char* path;  // the path used, below the temp folder
};

TEST_P(LinkFreePathTest, ALinkAnywhereOnTheWayIsRefusedAndNamed) {
  const Swapped cases[] = {
      {"shared", "shared/old/plan.txt"},
      {"shared/old", "shared/old/plan.txt"},
      {"shared/old", "shared/old/deeper/plan.txt"},
      {"shared/old/deeper", "shared/old/deeper/plan.txt"},
  };
  for (const Swapped& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    write_file(dir / "private/plan.txt", "private");
    write_file(dir / "private/deeper/plan.txt", "private");
    fs::create_directories(dir / c.link);
    fs::remove(dir / c.link);
    fs::create_directory_symlink(dir / "private", dir / c.link);
    const fs::path path = dir / c.path;

    int err = 0;
    EXPECT_FALSE(open_folder_without_links(path.parent_path(), &err).ok());
    EXPECT_EQ(err, ELOOP);
    EXPECT_FALSE(entry_without_links(path, &err).ok());
    EXPECT_EQ(err, ELOOP);
    EXPECT_EQ(first_link_in(path), dir / c.link);
    EXPECT_FALSE(is_regular_file_without_links(path));

    // Nothing is made, read, renamed or removed through it.
    FileOperations& ops = system_file_operations();
    EXPECT_FALSE(ops.metadata(path, FollowLinks::kNo, &err).ok());
    EXPECT_EQ(err, ELOOP);
    EXPECT_FALSE(ops.create_directories(path.parent_path() / "new").ok());
    EXPECT_FALSE(fs::exists(dir / "private/new"));
    EXPECT_FALSE(ops.remove_file(path).ok());
    EXPECT_FALSE(ops.content_hash(path));
    write_file(dir / "elsewhere.txt", "theirs");
    EXPECT_FALSE(
        rename_no_replace(dir / "elsewhere.txt", path.parent_path() / "planted.txt", &err).ok());
    EXPECT_EQ(err, ELOOP);
    EXPECT_FALSE(rename_no_replace(path, dir / "taken.txt", &err).ok());
    EXPECT_EQ(err, ELOOP);
    EXPECT_FALSE(copy_file_exclusive_nofollow(path, dir / "copy.txt").ok());
    EXPECT_FALSE(
        copy_file_exclusive_nofollow(dir / "elsewhere.txt", path.parent_path() / "c.txt").ok());
    EXPECT_FALSE(fs::exists(dir / "copy.txt"));
    EXPECT_EQ(read_file(dir / "private/plan.txt"), "private");
    EXPECT_EQ(read_file(dir / "private/deeper/plan.txt"), "private");
    EXPECT_FALSE(fs::exists(dir / "private/planted.txt"));
    EXPECT_FALSE(fs::exists(dir / "private/c.txt"));
    EXPECT_FALSE(fs::exists(dir / "private/deeper/planted.txt"));
  }
}

TEST_P(LinkFreePathTest, RealFoldersAndALinkAtTheNameItselfAreReached) {
  TempDir dir;
  write_file(dir / "a/b/file.txt", "x");
  fs::create_symlink("file.txt", dir / "a/b/link");
  auto folder = open_folder_without_links(dir / "a/b");
  ASSERT_TRUE(folder.ok()) << folder.error();
  auto entry = entry_without_links(dir / "a/b/link/");
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->name, "link");
  // The name is the caller's to look at without following: the link itself is there.
  struct stat st {};
  ASSERT_EQ(::fstatat(entry->folder.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(first_link_in(dir / "a/b/link"), dir / "a/b/link");
  EXPECT_EQ(first_link_in(dir / "a/b/file.txt"), std::nullopt);
  EXPECT_EQ(first_link_in(dir / "a/missing/more"), std::nullopt);
  EXPECT_TRUE(is_regular_file_without_links(dir / "a/b/file.txt"));
  EXPECT_FALSE(is_regular_file_without_links(dir / "a/b/link"));
  auto names = list_folder_without_links(dir / "a/b");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->size(), 2u);
  int err = 0;
  EXPECT_FALSE(entry_without_links("/", &err).ok());
  EXPECT_EQ(err, EINVAL);
}

TEST_P(LinkFreePathTest, NewFoldersGetTheirModeWhateverTheUmask) {
  struct Case {
    mode_t umask;
    mode_t asked;
    bool exact;
    mode_t made;
  };
  const Case cases[] = {
      {022, 0700, true, 0700},  {0277, 0700, true, 0700}, {0, 0700, true, 0700},
      {022, 0777, false, 0755}, {027, 0777, false, 0750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    TempDir dir;
    const mode_t old = ::umask(c.umask);
    const auto made = create_folders_without_links(dir / "x/y/z", c.asked, c.exact);
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.error();
    for (const char* folder : {"x", "x/y", "x/y/z"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / folder).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.made) << folder;
    }
    // An existing folder keeps its mode.
    fs::permissions(dir / "x", fs::perms(0755));
    ASSERT_TRUE(create_folders_without_links(dir / "x/y/w", 0700, true).ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, LinkFreePathTest,
                         ::testing::Values(LinkFreeWalk::kOpenat2, LinkFreeWalk::kComponentWise),
                         [](const auto& info) {
                           return info.param == LinkFreeWalk::kOpenat2 ? "Openat2"
                                                                       : "ComponentWise";
                         });

}  // namespace
}  // namespace pindor::platform
