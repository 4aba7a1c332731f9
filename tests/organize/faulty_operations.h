// File operations for tests: the real ones, with any single step replaced by the test's own
// (a rename that reports another volume, a removal that is refused, a destination that
// appears just before the move).
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_copy.h"
#include "platform/file_operations.h"
#include "platform/os_error.h"

namespace pindor::testing {

namespace fs = std::filesystem;

// Real file operations with one step replaced by a test's own.
struct FaultyOperations : platform::FileOperations {
  std::function<Status(const fs::path&, const fs::path&, int*)> rename;
  std::function<Status(const fs::path&, const fs::path&)> copy;
  std::function<Status(const fs::path&)> remove;
  std::function<Result<platform::FileMetadata>(const fs::path&, int*)> lookup;
  // The system calls the real no-replace rename is made of, when a test answers some of them
  // itself (see without_hard_links).
  std::optional<platform::RenameCalls> calls;
  // Called during every real copy, after each piece written.
  platform::CopyObserver observe_copy;
  // The longest name the volume takes, in bytes, where a test sets one.
  std::optional<size_t> name_limit;
  int renames = 0;
  int copies = 0;

  size_t longest_name(const fs::path& folder) override {
    return name_limit ? *name_limit : FileOperations::longest_name(folder);
  }

  Status rename_no_replace(const fs::path& from, const fs::path& to, int* err) override {
    ++renames;
    if (rename) return rename(from, to, err);
    return base_rename(from, to, err);
  }
  Status copy_file_exclusive(const fs::path& from, const fs::path& to, platform::FollowLinks follow,
                             platform::FileHash* hash) override {
    ++copies;
    if (copy) return copy(from, to);
    return platform::copy_file_exclusive_hashed(from, to, follow, hash, observe_copy);
  }
  Status remove_file(const fs::path& path) override {
    if (remove) return remove(path);
    return FileOperations::remove_file(path);
  }
  Result<platform::FileMetadata> metadata(const fs::path& path, platform::FollowLinks follow,
                                          int* err) override {
    if (lookup) return lookup(path, err);
    return FileOperations::metadata(path, follow, err);
  }
  Status base_rename(const fs::path& from, const fs::path& to, int* err) {
    if (calls) return platform::rename_no_replace(from, to, err, *calls);
    return FileOperations::rename_no_replace(from, to, err);
  }
};

// The path of the entry `name` of the open folder `folder`, for a test's answer to one of the
// RenameCalls, which get a folder descriptor and a name.
inline fs::path path_at(int folder, const char* name) {
  std::error_code ec;
  const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
  return at / name;
}

inline Status refuse(int error_number, int* err) {
  if (err) *err = error_number;
  return fail(platform::os_error_message(error_number));
}

// The calls as a FAT or exFAT volume mounted through FUSE answers them: renameat2 refuses
// RENAME_NOREPLACE with EINVAL and link() makes no hard link (EPERM).
inline platform::RenameCalls without_hard_links() {
  platform::RenameCalls calls = platform::system_rename_calls();
  calls.rename_no_replace = [](int, const char*, int, const char*) {
    errno = EINVAL;
    return -1;
  };
  calls.link = [](int, const char*, int, const char*) {
    errno = EPERM;
    return -1;
  };
  return calls;
}

}  // namespace pindor::testing
