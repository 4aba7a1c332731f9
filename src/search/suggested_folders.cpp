/*
 * Builds the list of standard user folders to propose by reading the user-dirs file and checking
 * four fixed entries in order. Each folder comes from the file's map when read_user_dirs returns
 * one, or from a plain name under home when it does not. A folder is kept only when its path is
 * absolute and names an existing directory.
 */
#include "search/suggested_folders.h"

#include <array>
#include <cstdlib>
#include <map>
#include <system_error>

#include "base/utf8.h"
#include "platform/app_paths.h"
#include "platform/user_dirs.h"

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

// The user-dirs file marks a folder the user does not have by pointing it at home itself.
bool is_home_itself(const fs::path& folder, const fs::path& home) {
  // Any one of three tests is enough: equal normal forms; equal forms once a trailing separator is
  // dropped ("/home/u/" against "/home/u"); or the same file on disk. An error from equivalent,
  // such as a missing folder, counts as not the same.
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

std::vector<SuggestedFolder> suggested_folders_for(const fs::path& home,
                                                   const fs::path& user_dirs_file) {
  const auto entries = platform::read_user_dirs(user_dirs_file, home);
  std::vector<SuggestedFolder> out;
  for (const Known& known : kKnownFolders) {
    std::optional<fs::path> folder;
    if (entries) {
      auto it = entries->find(known.key);
      if (it != entries->end() && !is_home_itself(it->second, home)) folder = it->second;
    } else {
      folder = home / known.plain;
    }
    // A relative path from the file, or a folder that is missing or not a directory, drops the
    // entry without error.
    if (!folder || !folder->is_absolute() || !is_existing_directory(*folder)) continue;
    out.push_back({lossy_utf8(folder->native()), known.name});
  }
  return out;
}

std::vector<SuggestedFolder> suggested_folders() {
  const auto home = platform::home_folder();
  if (!home) return {};
  fs::path config = *home / ".config";
  // Only an absolute XDG_CONFIG_HOME replaces ~/.config; an empty or relative value is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  return suggested_folders_for(*home, config / "user-dirs.dirs");
}

}  // namespace pindor
