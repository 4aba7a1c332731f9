/*
 * Decides whether a folder is an application folder and reads its recorded version. app_folder_of
 * goes from the executable's canonical path up to its folder, refuses system prefixes, and checks
 * the folder's files through holds_app_files. holds_app_files opens the folder once and does the
 * actual checks through holds_app_files_at, without following links. installed_version_at parses
 * the marker's first line as the version, and marker_text writes a version back in that one-line
 * form.
 */
#include "update/app_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // O_PATH is enough here, because the descriptor is only used as the base for fstatat.
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool holds = holds_app_files_at(fd);
  ::close(fd);
  return holds;
}

bool holds_app_files_at(int folder) {
  struct stat st;
  if (::fstatat(folder, kExecutablePath, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      !(st.st_mode & S_IXUSR)) {
    return false;
  }
  for (const auto& file : app_folder_files()) {
    if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      return false;
    }
  }
  return true;
}

Result<std::filesystem::path> app_folder_of(const std::filesystem::path& executable) {
  const Error none{"Failed to determine updater package extract path."};
  std::error_code ec;
  const auto exe = std::filesystem::canonical(executable, ec);
  // For example, /opt/pindor/bin/pindor gives /opt/pindor; a link to the executable is judged by
  // where it resolves.
  if (ec || exe.parent_path().filename() != "bin" || exe.filename() != "pindor") return none;
  const auto folder = exe.parent_path().parent_path();
  // System prefixes are shared with other software and never replaced whole.
  for (const char* shared : {"/", "/usr", "/usr/local"}) {
    if (folder == shared) return none;
  }
  if (!holds_app_files(folder)) return none;
  return folder;
}

Result<SemanticVersion> installed_version_at(int folder, const std::filesystem::path& shown) {
  // A version line is short: the first 256 bytes hold it.
  std::string text(256, '\0');
  const int fd =
      ::openat(folder, kAppMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ssize_t n = -1;
  if (fd >= 0) {
    struct stat st;
    // Only a regular file is read; O_NONBLOCK keeps the open from hanging when the marker is a
    // FIFO.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, text.data(), text.size());
    ::close(fd);
  }
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // A failed or empty read leaves empty text, which fails to parse; "1.2.3\nrest" parses as
  // "1.2.3".
  if (auto v = parse_semantic_version(text.substr(0, text.find('\n')))) return *v;
  return fail(
      fmt::format("The application folder {} does not record its version.", shown.string()));
}

std::string marker_text(const SemanticVersion& version) { return version.text() + "\n"; }

}  // namespace pindor::update
