// Folder containment for path texts, compared by whole components (base/path_components.h):
// "/a/b" lies within "/a", "/a/bc" does not lie within "/a/b", and "/a//b/" lies within
// "/a/b". Every test of whether a path lies in a folder uses these, so trailing and doubled
// slashes and the root "/" are read alike everywhere.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/path_components.h"

namespace pindor {

// `path` equals `folder` or lies below it, component by component; every path lies within
// the empty text, every absolute path within "/".
bool lies_within(std::string_view path, std::string_view folder);

// The component of `path` right after `folder`'s, when `path` lies strictly below `folder`:
// the child of the folder that holds the path ("/a/b/c" below "/a" → {"b", 4}, "/x" below "/"
// → {"x", 2}); none when the path is the folder itself or lies outside it.
std::optional<PathComponent> component_below(std::string_view path, std::string_view folder);

// The half-open range of path texts strictly below `folder`: every path p with
// lower <= p < upper starts with folder + "/". SQL's LIKE would compare ASCII letters
// ignoring case, and Linux file systems do not, so rows below a folder are selected as
// "path >= lower AND path < upper" (byte order; the index on path serves it).
struct PathRange {
  std::string lower;  // folder + "/"
  std::string upper;  // folder + "0" ("0" follows "/" in byte order)
};
PathRange below_folder(std::string_view folder);

}  // namespace pindor
