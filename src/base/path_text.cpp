#include "base/path_text.h"

#include <vector>

namespace pindor {
namespace {

// The root ("/") as its own component, then every non-empty component other than "."
// (the way the platform's path type reads a path).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back("/");
    i = 1;
  }
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = end + 1;
  }
  return out;
}

}  // namespace

void split_components(std::string_view path, std::vector<PathComponent>& out) {
  out.clear();
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({std::string_view(), 1});
    i = 1;
  }
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back({part, end});
    i = end + 1;
  }
}

std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> parent_text(std::string_view path) {
  std::string_view rest = trim_trailing_slashes(path);
  if (rest.empty()) return std::nullopt;
  const size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos) return std::string_view();
  std::string_view parent = trim_trailing_slashes(rest.substr(0, slash));
  if (parent.empty()) return path.substr(0, 1);  // the root "/"
  return parent;
}

std::optional<std::string_view> last_component(std::string_view path) {
  std::string_view rest = trim_trailing_slashes(path);
  if (rest.empty()) return std::nullopt;
  const size_t slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (name == "..") return std::nullopt;
  return name;
}

size_t component_count(std::string_view path) { return components(path).size(); }

}  // namespace pindor
