/*
 * Tests list_folder_children_in, which lists the immediate subfolders of a folder by merging
 * folders found on disk with folders implied by indexed file paths. Each folder carries the count
 * of indexed files anywhere beneath it. With no parent, "/" or a blank parent, it lists the
 * children of every scan root. IndexFixture seeds the index, and folders are created on disk in
 * its temporary directory.
 */
#include "search/browsing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "search_fixture.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;
using testing::IndexFixture;

class BrowsingTest : public IndexFixture {
 protected:
  // Records any error as a test failure and returns an empty list, so each caller compares plain
  // values.
  std::vector<FolderOption> children(const std::optional<std::string>& parent) {
    auto r = list_folder_children_in(db_, parent);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<FolderOption>{};
  }
  std::string base() const { return dir_.path().string(); }
};

TEST_F(BrowsingTest, ChildrenOfABaseFromIndexAndDisk) {
  const std::string docs = base() + "/Docs";
  add_file("Docs/a.txt", 100);
  add_file("Docs/Work/x.txt", 100);
  add_file("Docs/Work/Old/y.txt", 100);
  add_file("Docs2/z.txt", 100);
  fs::create_directories(docs + "/Empty");
  fs::create_directories(docs + "/node_modules");
  fs::create_directories(docs + "/.git");
  fs::create_directories(base() + "/Elsewhere");
  fs::create_directory_symlink(base() + "/Elsewhere", docs + "/Link");
  add_row(docs + "/Gone/g1.txt", 1, std::nullopt, 1, base());
  add_row(docs + "/Gone/deep/g2.txt", 1, std::nullopt, 1, base());

  // Work counts 2 because the file in Old is counted too. Gone exists only in the index, and Empty
  // only on disk. node_modules, .git and the symlinked folder are left out, and Docs2 is not taken
  // for a child of Docs.
  const std::vector<FolderOption> expected = {
      {docs + "/Empty", "Empty", 0},
      {docs + "/Gone", "Gone", 2},
      {docs + "/Work", "Work", 2},
  };
  // Trailing slashes, doubled slashes and surrounding spaces in the parent are all normalized
  // away.
  for (const std::string& parent : {docs, docs + "/", "  " + docs + "//  "}) {
    EXPECT_EQ(children(parent), expected) << "parentPath '" << parent << "'";
  }
  EXPECT_EQ(to_json(expected[1]).dump(),
            R"({"path":")" + docs + R"(/Gone","name":"Gone","file_count":2})");
}

TEST_F(BrowsingTest, WithoutBaseEveryScanRootMergedAndSorted) {
  add_scan_root(base() + "/r1");
  add_scan_root(base() + "/r2");
  add_file("r1/b/x.txt", 1, "r1");
  add_file("r1/B/y.txt", 1, "r1");
  add_file("r1/top.txt", 1, "r1");
  add_file("r2/a/z.txt", 1, "r2");
  fs::create_directories(dir_ / "r2" / "c");
  // Sorted by path bytes, so "B" comes before "b". The file top.txt directly in r1 adds no folder.
  const std::vector<FolderOption> expected = {
      {base() + "/r1/B", "B", 1},
      {base() + "/r1/b", "b", 1},
      {base() + "/r2/a", "a", 1},
      {base() + "/r2/c", "c", 0},
  };
  for (const std::optional<std::string>& parent :
       {std::optional<std::string>(), std::optional<std::string>("/"),
        std::optional<std::string>("  ")}) {
    EXPECT_EQ(children(parent), expected) << "parentPath '" << parent.value_or("<none>") << "'";
  }
}

TEST_F(BrowsingTest, RootFolderOfTheFileSystemGivesTopFolders) {
  add_row("/Users/me/a.txt", 1, std::nullopt, 1, "/");
  add_row("/top.txt", 1, std::nullopt, 1, "/");
  // The scan root "/" lists its folders on disk too, each with no indexed file.
  std::vector<FolderOption> from_index;
  for (const FolderOption& child : children(std::nullopt)) {
    // Keeps only the children that have indexed files, because the disk listing of the real root
    // depends on the machine.
    if (child.file_count > 0) from_index.push_back(child);
  }
  EXPECT_EQ(from_index, (std::vector<FolderOption>{{"/Users", "Users", 1}}));
}

TEST_F(BrowsingTest, BackslashInAFolderNameIsNoSeparator) {
  const std::string odd = base() + "/a\\b";
  add_file("a\\b/x.txt", 1);
  add_file("a\\b/sub\\dir/y.txt", 1);
  add_file("a/z.txt", 1);
  EXPECT_EQ(children(base()),
            (std::vector<FolderOption>{{base() + "/a", "a", 1}, {odd, "a\\b", 2}}));
  // The disk child and the index child of the same folder meet as one entry.
  EXPECT_EQ(children(odd), (std::vector<FolderOption>{{odd + "/sub\\dir", "sub\\dir", 1}}));
  // A trailing "\" belongs to the name.
  add_file("c\\/w.txt", 1);
  add_file("c/k/v.txt", 1);
  // "c\" names its own folder, not "c", so the folder k under c is not listed.
  EXPECT_EQ(children(base() + "/c\\"), std::vector<FolderOption>{});
}

TEST_F(BrowsingTest, UnreadableBaseStillListsIndexChildren) {
  add_row("/nowhere/base/kid/f.txt", 1, std::nullopt, 1, "/nowhere");
  // The base cannot be read on disk, but its index children are still listed.
  EXPECT_EQ(children("/nowhere/base"),
            (std::vector<FolderOption>{{"/nowhere/base/kid", "kid", 1}}));
}

TEST_F(BrowsingTest, DatabaseErrorIsPassedOn) {
  testing::TempDir other;
  auto bare = open_connection(other / "empty.sqlite");
  ASSERT_TRUE(bare.ok());
  auto r = list_folder_children_in(*bare, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("no such table"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace pindor
