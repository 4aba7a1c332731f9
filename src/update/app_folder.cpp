#include "update/app_folder.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace pindor::update {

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
  if (!std::filesystem::is_regular_file(folder / kAppMarker, ec) ||
      !std::filesystem::is_regular_file(folder / kHelperPath, ec)) {
    return none;
  }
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
