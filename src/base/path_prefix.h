// Folder containment for path texts, compared by whole components: "/a/b" lies within "/a",
// "/a/bc" does not lie within "/a/b".
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pindor {

// `path` equals `folder` or lies below it, component by component ("/a//b/" lies within
// "/a/b"); every path lies within the empty text.
bool lies_within(std::string_view path, std::string_view folder);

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
