#include "search/suggested_folders.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/app_paths.h"
#include "platform/utf8.h"

namespace pindor {
namespace fs = std::filesystem;

namespace {

struct Known {
  const char* key;    // the user-dirs variable
  const char* plain;  // the folder under home when there is no user-dirs file
  const char* name;
};

constexpr std::array<Known, 4> kKnownFolders = {{
    {"XDG_DOCUMENTS_DIR", "Documents", "Documents"},
    {"XDG_DESKTOP_DIR", "Desktop", "Desktop"},
    {"XDG_DOWNLOAD_DIR", "Downloads", "Downloads"},
    {"XDG_PICTURES_DIR", "Pictures", "Pictures"},
}};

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

// Variable → folder for every entry of the file; none when the file cannot be read.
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

// The user-dirs file marks a folder the user does not have by pointing it at home itself.
bool is_home_itself(const fs::path& folder, const fs::path& home) {
  if (folder.lexically_normal() == home.lexically_normal()) return true;
  auto strip = [](fs::path p) {
    p = p.lexically_normal();
    return p.has_filename() ? p : p.parent_path();
  };
  if (strip(folder) == strip(home)) return true;
  std::error_code ec;
  return fs::equivalent(folder, home, ec);
}

bool is_existing_directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // links followed
}

}  // namespace

OrderedJson to_json(const SuggestedFolder& folder) {
  OrderedJson j;
  j["path"] = folder.path;
  j["name"] = folder.name;
  return j;
}

OrderedJson to_json(const std::vector<SuggestedFolder>& folders) {
  OrderedJson j = OrderedJson::array();
  for (const auto& f : folders) j.push_back(to_json(f));
  return j;
}

std::vector<SuggestedFolder> suggested_folders_for(const fs::path& home,
                                                   const fs::path& user_dirs_file) {
  const auto entries = read_user_dirs(user_dirs_file, home);
  std::vector<SuggestedFolder> out;
  for (const Known& known : kKnownFolders) {
    std::optional<fs::path> folder;
    if (entries) {
      auto it = entries->find(known.key);
      if (it != entries->end() && !is_home_itself(it->second, home)) folder = it->second;
    } else {
      folder = home / known.plain;
    }
    if (!folder || !folder->is_absolute() || !is_existing_directory(*folder)) continue;
    out.push_back({platform::lossy_utf8(folder->native()), known.name});
  }
  return out;
}

std::vector<SuggestedFolder> suggested_folders() {
  const auto home = platform::home_folder();
  if (!home) return {};
  fs::path config = *home / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  return suggested_folders_for(*home, config / "user-dirs.dirs");
}

}  // namespace pindor
