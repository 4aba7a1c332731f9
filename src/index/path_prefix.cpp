/*
 * Tests whether a path lies within a folder, and gives the text range that holds every path below
 * a folder.
 */
#include "index/path_prefix.h"

namespace pindor {

bool lies_within(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  if (!path.starts_with(folder)) return false;
  if (path.size() == folder.size()) return true;
  return folder.back() == '/' || path[folder.size()] == '/';
}

PathRange below_folder(std::string_view folder) {
  std::string lower(folder);
  if (lower.empty() || lower.back() != '/') lower.push_back('/');
  std::string upper = lower;
  // '0' is the byte right after '/', so "/a" gives the range from "/a/" up to but not including
  // "/a0".
  upper.back() = '0';
  return PathRange{std::move(lower), std::move(upper)};
}

}  // namespace pindor
