#include "base/path_prefix.h"

namespace pindor {
namespace {

// Reads `folder`'s components off `path`: true when they are all `path`'s first ones, with
// `path_reader` then standing after them.
bool starts_with_components(PathComponentReader& path_reader, std::string_view folder) {
  PathComponentReader folder_reader(folder);
  PathComponent p, f;
  while (folder_reader.next(f)) {
    if (!path_reader.next(p) || p.name != f.name) return false;
  }
  return true;
}

}  // namespace

bool lies_within(std::string_view path, std::string_view folder) {
  PathComponentReader reader(path);
  return starts_with_components(reader, folder);
}

std::optional<PathComponent> component_below(std::string_view path, std::string_view folder) {
  PathComponentReader reader(path);
  PathComponent child;
  if (!starts_with_components(reader, folder) || !reader.next(child)) return std::nullopt;
  return child;
}

PathRange below_folder(std::string_view folder) {
  std::string lower(folder);
  if (lower.empty() || lower.back() != '/') lower.push_back('/');
  std::string upper = lower;
  upper.back() = '0';
  return PathRange{std::move(lower), std::move(upper)};
}

}  // namespace pindor
