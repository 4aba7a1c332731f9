// The one folder containment of the program, on the cases where the former hand-written
// copies disagreed: a folder or path with trailing or doubled slashes, the root "/", a path
// equal to the folder, and a name that only starts like the folder's last component.
#include "base/path_prefix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace pindor {
namespace {

TEST(PathPrefix, LiesWithinComparesWholeComponents) {
  struct Case {
    std::string path;
    std::string folder;
    bool within;
  };
  const Case cases[] = {
      {"/a/b", "/a", true},
      {"/a/b/c", "/a", true},
      {"/a", "/a", true},         // equal paths
      {"/a/", "/a", true},        // trailing slash on the path
      {"/a/b/c", "/a/b/", true},  // trailing slash on the folder
      {"/a/b", "/a/b//", true},   // more than one
      {"/a//b/c", "/a/b", true},  // doubled slash inside the path
      {"/a/b/c", "/a//b", true},  // and inside the folder
      {"/a/./b", "/a/b", true},   // "." is no component
      {"/a/bc", "/a/b", false},   // starts like the folder, is not in it
      {"/a/b", "/a/bc", false},
      {"/photos2/x", "/photos", false},
      {"/a", "/a/b", false},  // the folder's parent
      {"/b", "/a", false},
      {"/x", "/", true},  // the root
      {"/", "/", true},
      {"//x", "/", true},
      {"x", "/", false},  // a relative path is not within the root
      {"/a", "", true},   // every path lies within the empty text
      {"", "", true},
      {"", "/a", false},
      {"a/b", "a", true},
      {"/a\\b", "/a", false},  // "\" is part of a name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lies_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
  }
}

TEST(PathPrefix, ComponentBelowIsTheChildOfTheFolderThatHoldsThePath) {
  struct Case {
    std::string path;
    std::string folder;
    std::optional<std::pair<std::string, size_t>> child;  // name and end in the path
  };
  const Case cases[] = {
      {"/a/b/c", "/a", {{"b", 4}}},      {"/a/b", "/a", {{"b", 4}}},
      {"/a/b/", "/a", {{"b", 4}}},       {"/a/b/c", "/a/", {{"b", 4}}},
      {"/a/b/c", "/a/b/", {{"c", 6}}},   {"/a//b/c", "/a", {{"b", 5}}},
      {"/x", "/", {{"x", 2}}},           {"/x/y", "/", {{"x", 2}}},
      {"/a", "/a", std::nullopt},  // the folder itself
      {"/a/", "/a", std::nullopt},       {"/", "/", std::nullopt},
      {"/a/bc/d", "/a/b", std::nullopt}, {"/b/c", "/a", std::nullopt},
      {"/a", "/a/b", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto child = component_below(c.path, c.folder);
    std::optional<std::pair<std::string, size_t>> read;
    if (child) read.emplace(std::string(child->name), child->end);
    EXPECT_EQ(read, c.child) << c.path << " below " << c.folder;
  }
}

TEST(PathPrefix, BelowFolderRangeHoldsExactlyThePathsBelow) {
  EXPECT_EQ(below_folder("/a").lower, "/a/");
  EXPECT_EQ(below_folder("/a").upper, "/a0");
  EXPECT_EQ(below_folder("/a/").lower, "/a/");
  EXPECT_EQ(below_folder("/a/").upper, "/a0");
  EXPECT_EQ(below_folder("/").lower, "/");
  EXPECT_EQ(below_folder("/").upper, "0");
  const PathRange range = below_folder("/a/b");
  for (const std::string inside : {"/a/b/c", "/a/b/", "/a/b/\xff"}) {
    EXPECT_TRUE(inside >= range.lower && inside < range.upper) << inside;
  }
  for (const std::string outside : {"/a/b", "/a/bc", "/a/b.txt", "/a/b0", "/a/c"}) {
    EXPECT_FALSE(outside >= range.lower && outside < range.upper) << outside;
  }
}

}  // namespace
}  // namespace pindor
