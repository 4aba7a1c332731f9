/*
 * Finds the per-user data folders: home from HOME or the password entry, the data base from
 * XDG_DATA_HOME or ~/.local/share, and the application folder under it with existing links
 * resolved. Each returns none when the step before did.
 */
#include "platform/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace pindor::platform {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no fixed limit; 16384 bytes is then used.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_data_folder() {
  // A relative XDG_DATA_HOME is ignored, falling back to the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

namespace {

// `path` with its longest existing part resolved by realpath and the rest joined to it.
std::filesystem::path resolved_as_far_as_it_exists(const std::filesystem::path& path) {
  std::filesystem::path rest;
  // For example, with com.moravent.pindor not yet made, realpath fails on it, the name goes into
  // rest and is joined to the resolved ~/.local/share.
  for (std::filesystem::path part = path; !part.empty(); part = part.parent_path()) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(part.c_str(), nullptr), &std::free);
    if (real) return rest.empty() ? std::filesystem::path(real.get()) : real.get() / rest;
    rest = rest.empty() ? part.filename() : part.filename() / rest;
    if (part == part.parent_path()) break;
  }
  return path;
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder() {
  auto base = user_data_folder();
  if (!base) return std::nullopt;
  return resolved_as_far_as_it_exists(*base / kBundleIdentifier);
}

}  // namespace pindor::platform
