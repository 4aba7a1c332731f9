#include "platform/user_dirs.h"

#include <fstream>

namespace pindor::platform {
namespace fs = std::filesystem;

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// One `XDG_NAME_DIR="$HOME/Folder"` line's folder, the way the desktop reads it: the value is
// "$HOME" followed by a path, or an absolute path; a backslash takes the next character
// literally. Other values name no folder.
std::optional<fs::path> parse_value(std::string_view value, const fs::path& home) {
  value = trim_blanks(value);
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  value.remove_prefix(1);
  std::string raw;
  bool closed = false;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      raw += value[++i];
    } else if (value[i] == '"') {
      closed = true;
      break;
    } else {
      raw += value[i];
    }
  }
  if (!closed) return std::nullopt;
  if (raw.rfind("$HOME", 0) == 0) {
    std::string rest = raw.substr(5);
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "$HOMEX" is no home path
    return fs::path(home.native() + rest);
  }
  if (!raw.empty() && raw.front() == '/') return fs::path(raw);
  return std::nullopt;
}

}  // namespace

std::optional<std::map<std::string, fs::path>> read_user_dirs(const fs::path& file,
                                                              const fs::path& home) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::map<std::string, fs::path> entries;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = trim_blanks(line);
    if (l.empty() || l.front() == '#') continue;
    const size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(trim_blanks(l.substr(0, eq)));
    if (auto folder = parse_value(l.substr(eq + 1), home)) entries[key] = *folder;
  }
  return entries;
}

}  // namespace pindor::platform
