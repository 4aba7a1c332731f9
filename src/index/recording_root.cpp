#include "index/recording_root.h"

#include "base/path_prefix.h"
#include "index/skip_rules.h"

namespace pindor {
namespace {

// Every folder between `root` and the entry at `path` (which lies within it) must be one the
// rules let in.
bool folders_between_may_be_entered(std::string_view path, std::string_view root) {
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (true) {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return true;  // the last component is not tested
    if (!should_enter_name(rest.substr(0, slash))) return false;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

const std::string* recording_root(std::string_view path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (lies_within(path, root) && !component_below(path, root)) return &root;
  }
  for (const std::string& root : roots) {
    if (lies_within(path, root) && folders_between_may_be_entered(path, root)) return &root;
  }
  return nullptr;
}

}  // namespace pindor
