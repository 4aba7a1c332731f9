/*
 * Opens folders and entries without following symbolic links. open_folder_without_links first
 * tries openat2 with RESOLVE_NO_SYMLINKS; once the kernel or a sandbox refuses it with ENOSYS or
 * EPERM, every later call walks the normalized components from "/" or "." with O_NOFOLLOW,
 * checking each is a folder. entry_without_links, list_folder_without_links and
 * is_regular_file_without_links build on that open. create_folders_without_links and first_link_in
 * run their own walk from the same helpers. Failures give an OS message and, where asked, errno
 * through `error_number`.
 */
#include "platform/link_free_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace pindor::platform {
namespace {

namespace fs = std::filesystem;

// Atomic because set_link_free_walk and the opening functions may run on different threads.
std::atomic<LinkFreeWalk> chosen_walk{LinkFreeWalk::kOpenat2};
// Set once openat2 was found missing (ENOSYS) or refused by a sandbox's filter (EPERM).
std::atomic<bool> no_openat2{false};

// `error_number` and the message come from the same errno, so they always agree.
Error failed(int err, int* error_number) {
  if (error_number) *error_number = err;
  return fail(os_error_message(err));
}

// The components of `path` once "." and the empty name of a trailing slash are gone; `absolute`
// says whether the walk starts at "/".
std::vector<std::string> components_of(const fs::path& path, bool* absolute) {
  *absolute = path.has_root_directory();
  std::vector<std::string> out;
  // Example: "/a/./b/" gives absolute true and ["a", "b"]; normalizing removes "." and the empty
  // name after a trailing slash, while a leading ".." as in "../x" stays a component.
  for (const fs::path& part : path.lexically_normal().relative_path()) {
    const std::string name = part.native();
    if (name.empty() || name == ".") continue;
    out.push_back(name);
  }
  return out;
}

int start_of_walk(bool absolute) {
  // An O_PATH descriptor is enough to serve as the base of the *at lookups.
  return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// openat2(AT_FDCWD, folder, O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS); -1 with errno, ENOSYS
// where the kernel has no openat2.
int open_with_openat2(const fs::path& folder) {
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // An empty path stands for the working folder, as it does in the component walk, where it has no
  // components.
  const char* text = folder.empty() ? "." : folder.c_str();
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, text, &how, sizeof how));
}

// Opens the entry `name` of the folder `at` as an O_PATH descriptor of a folder; a link there
// fails with ELOOP, anything else that is no folder with ENOTDIR. -1 with errno.
int open_component(int at, const std::string& name) {
  // With O_PATH and O_NOFOLLOW a link is opened as itself rather than failing, so the fstat below
  // must check for it.
  const int fd = ::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved because close() may change errno.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    ::close(fd);
    // A link is reported as ELOOP, as openat2 reports it, so both walks give callers the same
    // errno.
    errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return -1;
  }
  return fd;
}

}  // namespace

void set_link_free_walk(LinkFreeWalk walk) { chosen_walk.store(walk); }

Result<UniqueFd> open_folder_without_links(const fs::path& folder, int* error_number) {
  if (error_number) *error_number = 0;
  // An embedded NUL would cut the C string short and open a different, shorter path.
  if (folder.native().find('\0') != std::string::npos) {
    return failed(EINVAL, error_number);
  }
  if (chosen_walk.load() == LinkFreeWalk::kOpenat2 && !no_openat2.load()) {
    const int fd = open_with_openat2(folder);
    if (fd >= 0) return UniqueFd(fd);
    const int err = errno;
    // Any other error (ELOOP, ENOENT, ENOTDIR, ...) is the answer; only a refused system call
    // falls back to the walk.
    if (err != ENOSYS && err != EPERM) return failed(err, error_number);
    // Stored so every later call in the process skips openat2 and goes straight to the walk.
    no_openat2.store(true);
  }
  bool absolute = false;
  const auto names = components_of(folder, &absolute);
  UniqueFd at(start_of_walk(absolute));
  if (!at.ok()) return failed(errno, error_number);
  for (const std::string& name : names) {
    const int next = open_component(at.get(), name);
    if (next < 0) return failed(errno, error_number);
    // reset() closes the previous descriptor, so at most two are open during the walk.
    at.reset(next);
  }
  // With no components ("/" or ".") the start descriptor itself is the answer.
  return at;
}

Result<EntryInFolder> entry_without_links(const fs::path& path, int* error_number) {
  if (error_number) *error_number = 0;
  const fs::path normal = path.lexically_normal();
  fs::path name = normal.filename();
  fs::path parent = normal.parent_path();
  // Example: "a/b/" normalizes with an empty last name; trimming gives name "b" in parent "a". "/"
  // has no relative path, so its empty name fails below.
  if (name.empty() && normal.has_relative_path()) {  // a trailing slash: "a/b/"
    const fs::path trimmed = parent;
    name = trimmed.filename();
    parent = trimmed.parent_path();
  }
  if (name.empty() || name == "." || name == "..") {
    return failed(EINVAL, error_number);
  }
  // A bare name such as "b" has an empty parent and is looked up in the working folder.
  auto folder = open_folder_without_links(parent.empty() ? fs::path(".") : parent, error_number);
  if (!folder) return folder.take_error();
  return EntryInFolder{std::move(*folder), name.native()};
}

std::optional<fs::path> first_link_in(const fs::path& path) {
  bool absolute = false;
  const auto names = components_of(path, &absolute);
  UniqueFd at(start_of_walk(absolute));
  if (!at.ok()) return std::nullopt;
  fs::path walked = absolute ? fs::path("/") : fs::path();
  for (const std::string& name : names) {
    walked /= name;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes fstatat describe a link itself. Example: for "/a/l/c" with "l" a
    // link, the walk answers "/a/l".
    if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return walked;
    // A file or any other non-folder ends the walk with none, as a missing component does.
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    const int next = open_component(at.get(), name);
    if (next < 0) return std::nullopt;
    at.reset(next);
  }
  return std::nullopt;
}

Status create_folders_without_links(const fs::path& folder, mode_t mode, bool exact,
                                    int* error_number) {
  if (error_number) *error_number = 0;
  // Most calls find the folder there already: one look settles them.
  if (auto there = open_folder_without_links(folder); there) return {};
  bool absolute = false;
  const auto names = components_of(folder, &absolute);
  UniqueFd at(start_of_walk(absolute));
  if (!at.ok()) return failed(errno, error_number);
  for (const std::string& name : names) {
    int next = open_component(at.get(), name);
    if (next < 0 && errno == ENOENT) {
      // EEXIST is accepted: the folder may have been made in between.
      if (::mkdirat(at.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
        return failed(errno, error_number);
      }
      // The folder made here (or by someone else in between, then left as it is), opened
      // without following a link put there meanwhile.
      UniqueFd made(
          ::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!made.ok()) return failed(errno, error_number);
      struct stat st {};
      // Only a folder owned by this user whose bits differ is changed. Example: mode 0770 under
      // umask 027 is made as 0750, then set to 0770.
      if (exact && ::fstat(made.get(), &st) == 0 && st.st_uid == ::geteuid() &&
          (st.st_mode & 07777) != mode) {
        ::fchmod(made.get(), mode);
      }
      // Opened again through open_component so the walk goes on from an O_PATH descriptor, and a
      // link there fails with ELOOP.
      next = open_component(at.get(), name);
    }
    if (next < 0) return failed(errno, error_number);
    at.reset(next);
  }
  return {};
}

Result<std::vector<std::string>> list_folder_without_links(const fs::path& folder) {
  auto at = open_folder_without_links(folder);
  if (!at) return at.take_error();
  // The O_PATH descriptor cannot be read, so "." inside it is opened for reading.
  const int fd = ::openat(at->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  // On success the directory stream owns `fd`, and closedir() closes it.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const std::string message = last_os_error();
    ::close(fd);
    return fail(message);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only a failure sets errno, so it is
  // cleared first.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return fail(os_error_message(err));
  return names;
}

bool is_regular_file_without_links(const fs::path& path) {
  auto entry = entry_without_links(path);
  if (!entry) return false;
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link at the last name count as a link, not a regular file, so the
  // answer is false.
  return ::fstatat(entry->folder.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace pindor::platform
