// The parent and the last component of a path text, read from its end: a trailing "/" is
// ignored, the root has neither.
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pindor {
namespace {

TEST(PathText, ParentAndLastComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::optional<std::string> last;
  };
  const Case cases[] = {
      {"/Users/a/b/c.txt", "/Users/a/b", "c.txt"},
      {"/c.txt", "/", "c.txt"},
      {"/a/b/", "/a", "b"},
      {"/a//b", "/a", "b"},
      {"c.txt", "", "c.txt"},
      {"a/b", "a", "b"},
      {"/a/..", "/a", std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"//", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parent = parent_text(c.path);
    const auto last = last_component(c.path);
    EXPECT_EQ(parent ? std::optional<std::string>(*parent) : std::nullopt, c.parent) << c.path;
    EXPECT_EQ(last ? std::optional<std::string>(*last) : std::nullopt, c.last) << c.path;
  }
}

}  // namespace
}  // namespace pindor
