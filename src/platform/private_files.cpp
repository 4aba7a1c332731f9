#include "platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/app_paths.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// Takes the group and other bits off the open entry `fd` when it is this user's; true when it
// had any.
bool narrow(int fd, const struct stat& st) {
  if (st.st_uid != ::geteuid() || (st.st_mode & kOthersBits) == 0) return false;
  return ::fchmod(fd, st.st_mode & 07777 & ~kOthersBits) == 0;
}

// The folders below the open folder `folder` (and, with `files`, the regular files) narrowed,
// `depth` levels down at most; links and entries of other users are left alone.
void narrow_below(int folder, bool files, int depth) {
  if (depth <= 0) return;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      UniqueFd below(
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!below.ok()) continue;
      narrow(below.get(), st);
      narrow_below(below.get(), files, depth - 1);
    } else if (files && S_ISREG(st.st_mode)) {
      UniqueFd file(::openat(folder, name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (file.ok()) narrow(file.get(), st);
    }
  }
}

// How deep the website data folders are walked: WebKit's trees are a few levels deep.
constexpr int kWebsiteDataDepth = 16;

// The umask the process started with; -1 until keep_thread_files_private read it.
std::atomic<int> started_umask{-1};

}  // namespace

Status create_private_folders(const fs::path& folder) {
  // The nearest folder that exists, as the path names it.
  std::vector<fs::path> missing;
  fs::path existing = folder.lexically_normal();
  while (!existing.empty()) {
    struct stat st {};
    if (::stat(existing.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(os_error_message(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return fail(last_os_error());
    missing.push_back(existing.filename());
    const fs::path parent = existing.parent_path();
    if (parent == existing) break;
    existing = parent;
  }
  if (missing.empty()) return {};
  UniqueFd at(::open(existing.empty() ? "." : existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.ok()) return fail(last_os_error());
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const char* name = it->c_str();
    if (::mkdirat(at.get(), name, 0700) != 0 && errno != EEXIST) return fail(last_os_error());
    UniqueFd made(::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.ok()) return fail(last_os_error());
    // The umask may have narrowed the bits further (0277, say); a folder that someone else made
    // in between is left as it is.
    struct stat st {};
    if (::fstat(made.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) {
      ::fchmod(made.get(), 0700);
    }
    at = std::move(made);
  }
  return {};
}

Status make_file_private(const fs::path& file, bool create) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::open(file.c_str(), create ? flags | O_CREAT : flags, 0600));
  if (!fd.ok()) {
    if (errno == ELOOP || (!create && errno == ENOENT)) return {};
    return fail(last_os_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error());
  if (!S_ISREG(st.st_mode)) return {};
  if ((st.st_mode & 07777) != 0600 && st.st_uid == ::geteuid() && (st.st_mode & kOthersBits)) {
    if (::fchmod(fd.get(), st.st_mode & 07777 & ~kOthersBits) != 0) return fail(last_os_error());
  }
  return {};
}

bool make_data_folder_private(const fs::path& data_folder, std::string_view line_prefix) {
  if (!create_private_folders(data_folder)) return false;
  UniqueFd folder(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return false;
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return false;
  if (narrow(folder.get(), st)) {
    std::fputs((std::string(line_prefix) + "other users could read the data folder " +
                lossy_utf8(data_folder.string()) + "; it is private now\n")
                   .c_str(),
               stderr);
  }
  // The files at the top and the folders Pindor itself writes into.
  narrow_below(folder.get(), true, 1);
  for (const char* name : {kWebDataFolderName, kWebCacheFolderName}) {
    UniqueFd below(::openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.ok()) narrow_below(below.get(), true, kWebsiteDataDepth);
  }
  // The stash's sub-folders, not the files stashed in them.
  UniqueFd stash(
      ::openat(folder.get(), kStashFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (stash.ok()) narrow_below(stash.get(), false, 1);
  struct stat now {};
  return ::fstat(folder.get(), &now) == 0 && (now.st_mode & kOthersBits) == 0;
}

mode_t keep_thread_files_private() {
  // Without a thread of its own the umask would be the whole process's: the moves of the other
  // threads would then make the user's folders 0700.
  const bool own = ::unshare(CLONE_FS) == 0;
  const mode_t before = ::umask(own ? 077 : 0);
  if (!own) ::umask(before);
  int unset = -1;
  started_umask.compare_exchange_strong(unset, static_cast<int>(before));
  return before;
}

void restore_thread_umask(mode_t mask) { ::umask(mask); }

std::optional<mode_t> user_umask() {
  const int mask = started_umask.load();
  if (mask < 0) return std::nullopt;
  return static_cast<mode_t>(mask);
}

}  // namespace pindor::platform
