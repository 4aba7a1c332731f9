#include "base/path_prefix.h"

namespace pindor {

namespace {

// Steps through the components of a path text the way the platform's path type reads them:
// the root "/" first, then every non-empty component other than ".".
class Components {
 public:
  explicit Components(std::string_view path) : path_(path) {}
  bool next(std::string_view& out) {
    if (pos_ == 0 && !path_.empty() && path_[0] == '/' && !root_done_) {
      root_done_ = true;
      pos_ = 1;
      out = "/";
      seen_ = true;
      return true;
    }
    while (pos_ < path_.size()) {
      size_t end = path_.find('/', pos_);
      if (end == std::string_view::npos) end = path_.size();
      const std::string_view part = path_.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (part.empty() || (part == "." && seen_)) continue;
      seen_ = true;
      out = part;
      return true;
    }
    return false;
  }

 private:
  std::string_view path_;
  size_t pos_ = 0;
  bool root_done_ = false;
  bool seen_ = false;
};

}  // namespace

bool lies_within(std::string_view path, std::string_view folder) {
  Components p(path), f(folder);
  std::string_view pc, fc;
  while (f.next(fc)) {
    if (!p.next(pc) || pc != fc) return false;
  }
  return true;
}

PathRange below_folder(std::string_view folder) {
  std::string lower(folder);
  if (lower.empty() || lower.back() != '/') lower.push_back('/');
  std::string upper = lower;
  upper.back() = '0';
  return PathRange{std::move(lower), std::move(upper)};
}

}  // namespace pindor
