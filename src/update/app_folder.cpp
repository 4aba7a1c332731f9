#include "update/app_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace pindor::update {

const std::vector<std::string>& app_folder_files() {
  static const std::vector<std::string> files = {
      kAppMarker,
      kHelperPath,
#ifdef PINDOR_WINDOW_MODULE
      PINDOR_WINDOW_MODULE,
#endif
  };
  return files;
}

bool holds_app_files(const std::filesystem::path& folder) {
  struct stat st;
  if (::lstat((folder / kExecutablePath).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !(st.st_mode & S_IXUSR)) {
    return false;
  }
  for (const auto& file : app_folder_files()) {
    if (::lstat((folder / file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  return true;
}

Result<std::filesystem::path> app_folder_of(const std::filesystem::path& executable) {
  const Error none{"Failed to determine updater package extract path."};
  std::error_code ec;
  const auto exe = std::filesystem::canonical(executable, ec);
  if (ec || exe.parent_path().filename() != "bin" || exe.filename() != "pindor") return none;
  const auto folder = exe.parent_path().parent_path();
  // System prefixes are shared with other software and never replaced whole.
  for (const char* shared : {"/", "/usr", "/usr/local"}) {
    if (folder == shared) return none;
  }
  if (!holds_app_files(folder)) return none;
  return folder;
}

Result<SemanticVersion> installed_version(const std::filesystem::path& folder) {
  std::ifstream in(folder / kAppMarker);
  std::string line;
  std::getline(in, line);
  if (auto v = parse_semantic_version(line)) return *v;
  return fail(
      fmt::format("The application folder {} does not record its version.", folder.string()));
}

std::string marker_text(const SemanticVersion& version) { return version.text() + "\n"; }

}  // namespace pindor::update
