/*
 * Implements FileOperations with direct system calls. Most operations resolve the path through
 * entry_without_links to an open parent folder and a final name, then act with the matching *at
 * call on that pair, so no folder on the way is reached through a link. Steps that belong to other
 * modules are passed on unchanged. Failures come back as the operating system's text, with errno
 * handed out where the caller asks for it.
 */
#include "platform/file_operations.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/file_copy.h"
#include "platform/link_free_path.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "platform/virtual_file_system.h"

namespace pindor::platform {
namespace {

// Opens the entry `name` of `folder` for reading, never following a link there.
UniqueFd open_for_reading(const EntryInFolder& entry) {
  // O_NOFOLLOW makes a link in the final place fail the open, and O_NONBLOCK keeps a FIFO there
  // from blocking it.
  return UniqueFd(::openat(entry.folder.get(), entry.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Reads up to `size` bytes, retrying short reads until that many came or the file ended; -1 on
// an error.
ssize_t read_fully(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // read advances the descriptor's offset, so each call continues where the previous one
    // stopped.
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

Result<FileMetadata> FileOperations::metadata(const std::filesystem::path& path, FollowLinks follow,
                                              int* error_number) {
  // Following links needs no link-free walk: the path is read as the system resolves it.
  if (follow == FollowLinks::kYes) return read_metadata(path, follow, error_number);
  int err = 0;
  auto entry = entry_without_links(path, &err);
  if (!entry) {
    // "/" has no folder to look it up in, and no link above it.
    if (err == EINVAL && path.has_root_directory() &&
        !path.lexically_normal().has_relative_path()) {
      // Example: "/" and "/." both normalize to "/", which has no relative part, so they are read
      // by path directly.
      return read_metadata(path, follow, error_number);
    }
    if (error_number) *error_number = err;
    return entry.take_error();
  }
  return read_metadata_at(entry->folder.get(), entry->name.c_str(), follow, error_number);
}

Status FileOperations::create_directories(const std::filesystem::path& folder, NewFolders access) {
  if (access == NewFolders::kPrivate) return create_folders_without_links(folder, 0700, true);
  return create_folders_without_links(folder, 0777, false);
}

Status FileOperations::rename_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to, int* error_number) {
  return platform::rename_no_replace(from, to, error_number);
}

Status FileOperations::copy_file_exclusive(const std::filesystem::path& from,
                                           const std::filesystem::path& to, FollowLinks follow,
                                           FileHash* content_hash) {
  return copy_file_exclusive_hashed(from, to, follow, content_hash);
}

bool FileOperations::keep_times(const std::filesystem::path& placed, const FileMetadata& source) {
  return keep_file_times(placed, source.modified_ns, source.accessed_ns);
}

bool FileOperations::inode_numbers_last(const std::filesystem::path& path) {
  return platform::inode_numbers_last(path);
}

size_t FileOperations::longest_name(const std::filesystem::path& folder) {
  // pathconf returns -1 when it fails or when the volume sets no limit; NAME_MAX is used then.
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

Result<std::string> FileOperations::read_link(const std::filesystem::path& path) {
  auto entry = entry_without_links(path);
  if (!entry) return entry.take_error();
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n =
        ::readlinkat(entry->folder.get(), entry->name.c_str(), target.data(), target.size());
    if (n < 0) return fail(last_os_error());
    // readlinkat adds no terminating NUL and cuts the text at the buffer size, so a result that
    // fills the buffer may be partial: 256 bytes are tried, then 512, 1024 and so on, until a read
    // comes back shorter.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // the text may have been cut short: read it again
  }
}

Status FileOperations::create_symlink(const std::string& target, const std::filesystem::path& at,
                                      int* error_number) {
  if (error_number) *error_number = 0;
  auto entry = entry_without_links(at, error_number);
  if (!entry) return entry.take_error();
  // symlinkat fails with EEXIST on any existing entry, so the new link never replaces one.
  if (::symlinkat(target.c_str(), entry->folder.get(), entry->name.c_str()) == 0) return {};
  const int err = errno;
  if (error_number) *error_number = err;
  return fail(os_error_message(err));
}

Status FileOperations::remove_file(const std::filesystem::path& path) {
  auto entry = entry_without_links(path);
  if (!entry) return entry.take_error();
  // Flags of 0 make unlinkat refuse a folder.
  if (::unlinkat(entry->folder.get(), entry->name.c_str(), 0) != 0) return fail(last_os_error());
  return {};
}

std::optional<FileHash> FileOperations::content_hash(const std::filesystem::path& path) {
  auto entry = entry_without_links(path);
  if (!entry) return std::nullopt;
  // hash_file_at opens with O_NOFOLLOW, so a link in the last place also gives none.
  auto hashed = hash_file_at(entry->folder.get(), entry->name.c_str());
  if (!hashed) return std::nullopt;
  return hashed->hash;
}

bool FileOperations::same_contents(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto first_entry = entry_without_links(a);
  auto second_entry = entry_without_links(b);
  if (!first_entry || !second_entry) return false;
  const UniqueFd first = open_for_reading(*first_entry);
  const UniqueFd second = open_for_reading(*second_entry);
  if (!first.ok() || !second.ok()) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    const ssize_t n = read_fully(first.get(), x.data(), x.size());
    const ssize_t m = read_fully(second.get(), y.data(), y.size());
    // Different counts mean the files differ in length at this point.
    if (n < 0 || m < 0 || n != m) return false;
    if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
    // Example: two 100,000-byte files compare 65,536 bytes, then 34,464, and stop there; two empty
    // files return true on the first pass.
    if (static_cast<size_t>(n) < x.size()) return true;  // both ended here
  }
}

FileOperations& system_file_operations() {
  static FileOperations instance;
  return instance;
}

}  // namespace pindor::platform
