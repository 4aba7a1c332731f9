// The components of a path text, read the way the platform's path type reads them: the root
// "/" first (as a component with an empty name), then every non-empty component other than a
// "." after the first. So "/a//b/" and "/a/./b" both read as the root, "a", "b". On Linux only
// "/" separates components; "\" is an ordinary character of a name.
//
// Every function here that takes paths apart or compares them by components reads them with
// PathComponentReader, so they all agree on what a component is.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pindor {

// One component of a path and where it ends in the path's text.
struct PathComponent {
  std::string_view name;  // "" for the root
  size_t end = 0;         // the path's first `end` bytes are the path up to this component
};

// Reads the components of a path one at a time, without allocating.
class PathComponentReader {
 public:
  explicit PathComponentReader(std::string_view path) : path_(path) {}
  // The next component into `out`; false when there is none left.
  bool next(PathComponent& out);

 private:
  std::string_view path_;
  size_t pos_ = 0;
  bool seen_ = false;
};

// The components into `out` (cleared first; reused to spare allocations): "/x/y" gives
// {"", 1}, {"x", 2}, {"y", 4}.
void split_components(std::string_view path, std::vector<PathComponent>& out);

// The number of components, the root included ("/Users/me/Tax" has 4).
size_t component_count(std::string_view path);

}  // namespace pindor
