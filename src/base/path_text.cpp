#include "base/path_text.h"

namespace pindor {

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

}  // namespace pindor
