// The one reading of a path's components, which containment, depth and the folder search's
// walk up from a file all use.
#include "base/path_components.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pindor {
namespace {

TEST(PathComponents, SplitSkipsEmptyAndDotComponentsAndMarksWhereEachEnds) {
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, size_t>> parts;  // name and end
  };
  const Case cases[] = {
      {"/x/y", {{"", 1}, {"x", 2}, {"y", 4}}},
      {"/", {{"", 1}}},
      {"", {}},
      {"//", {{"", 1}}},
      {"/a//b/", {{"", 1}, {"a", 2}, {"b", 5}}},
      {"/./a/.", {{"", 1}, {"a", 4}}},
      {"./a", {{".", 1}, {"a", 3}}},  // a leading "." of a relative path stays
      {"a/./b", {{"a", 1}, {"b", 5}}},
      {"/a/../b", {{"", 1}, {"a", 2}, {"..", 5}, {"b", 7}}},  // ".." is not resolved
      {"/Users/me/Tax", {{"", 1}, {"Users", 6}, {"me", 9}, {"Tax", 13}}},
  };
  std::vector<PathComponent> parts = {{"stale", 9}};
  for (const Case& c : cases) {
    split_components(c.path, parts);
    std::vector<std::pair<std::string, size_t>> read;
    for (const PathComponent& p : parts) read.emplace_back(std::string(p.name), p.end);
    EXPECT_EQ(read, c.parts) << c.path;
    EXPECT_EQ(component_count(c.path), c.parts.size()) << c.path;
  }
}

}  // namespace
}  // namespace pindor
