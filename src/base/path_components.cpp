#include "base/path_components.h"

namespace pindor {

bool PathComponentReader::next(PathComponent& out) {
  if (pos_ == 0 && !path_.empty() && path_[0] == '/') {
    pos_ = 1;
    seen_ = true;
    out = {std::string_view(), 1};
    return true;
  }
  while (pos_ < path_.size()) {
    size_t end = path_.find('/', pos_);
    if (end == std::string_view::npos) end = path_.size();
    const std::string_view part = path_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (part.empty() || (part == "." && seen_)) continue;
    seen_ = true;
    out = {part, end};
    return true;
  }
  return false;
}

void split_components(std::string_view path, std::vector<PathComponent>& out) {
  out.clear();
  PathComponentReader reader(path);
  PathComponent part;
  while (reader.next(part)) out.push_back(part);
}

size_t component_count(std::string_view path) {
  PathComponentReader reader(path);
  PathComponent part;
  size_t count = 0;
  while (reader.next(part)) ++count;
  return count;
}

}  // namespace pindor
