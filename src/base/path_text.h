// Path texts as the index stores them (UTF-8 text of absolute paths), taken apart by
// components. On Linux only "/" separates components; "\" is an ordinary character of a name.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_prefix.h"

namespace pindor {

// The path without its last component ("/a/b.txt" → "/a", "/a.txt" → "/", "a.txt" → "");
// none for "/" and for the empty text.
std::optional<std::string_view> parent_text(std::string_view path);

// The last component; none when there is none ("/", "", a path ending in "..").
std::optional<std::string_view> last_component(std::string_view path);

// lies_within (component-wise folder containment) comes from base/path_prefix.h.

// The number of components, the root included ("/Users/me/Tax" has 4).
size_t component_count(std::string_view path);

// One component of a path and where it ends in the path's text.
struct PathComponent {
  std::string_view name;  // "" for the root
  size_t end = 0;         // the path's first `end` bytes are the path up to this component
};

// The components as lies_within counts them, into `out` (cleared first; reused to spare
// allocations): "/x/y" gives {"", 1}, {"x", 2}, {"y", 4}.
void split_components(std::string_view path, std::vector<PathComponent>& out);

// The text without trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace pindor
