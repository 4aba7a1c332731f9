// Reaching a path without ever following a symbolic link on the way. In a folder that other
// users may change (a group-shared folder, a stick several accounts use), one of them can put a
// link where a folder was, and a program that then opens the path by name acts on whatever the
// link points at: a private folder of this user, ~/.ssh. Everything Pindor changes on disk is
// reached through these: the folder is opened with openat2's RESOLVE_NO_SYMLINKS where the
// kernel has it, else one component at a time with O_NOFOLLOW, and the change is made on the
// descriptor (renameat2, unlinkat, openat, ...). A link anywhere on the way fails with ELOOP.
//
// Thread safety: safe from any thread; the walk chosen for tests is one process-wide setting.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace pindor::platform {

// How folders are opened: openat2 with RESOLVE_NO_SYMLINKS (the default, where the kernel has
// it), or one component at a time with O_NOFOLLOW, as on kernels before 5.6. Tests run both.
enum class LinkFreeWalk { kOpenat2, kComponentWise };
void set_link_free_walk(LinkFreeWalk walk);

// Opens the folder `folder` (absolute, or relative to the working folder) as an O_PATH
// descriptor for the *at calls, following no link in any of its components, itself included.
// `error_number` receives errno: ELOOP where a component is a link, ENOTDIR where one is no
// folder, ENOENT where one is missing.
Result<UniqueFd> open_folder_without_links(const std::filesystem::path& folder,
                                           int* error_number = nullptr);

// The folder holding `path`, opened as above, with `path`'s last name in it, for an *at call
// on that name (never following a link at the name either: the caller passes the flag). A path
// without a last name ("/", "", "a/..") fails with EINVAL.
struct EntryInFolder {
  UniqueFd folder;
  std::string name;
};
Result<EntryInFolder> entry_without_links(const std::filesystem::path& path,
                                          int* error_number = nullptr);

// The first component of `path`, `path` itself included, that is a symbolic link now, as a
// path; none when every component that exists is a real entry (the walk stops at the first
// that is missing).
std::optional<std::filesystem::path> first_link_in(const std::filesystem::path& path);

// Creates what is missing of the folder `folder`, one component at a time from the nearest
// one that exists, never through a link. A new folder gets `mode`: exactly, whatever the
// umask, when `exact`; otherwise as mkdir gives it (narrowed by the umask). Existing folders
// are left as they are. ELOOP where a component is a link.
Status create_folders_without_links(const std::filesystem::path& folder, mode_t mode, bool exact,
                                    int* error_number = nullptr);

// The names in the folder `folder` (reached without links), "." and ".." left out.
Result<std::vector<std::string>> list_folder_without_links(const std::filesystem::path& folder);

// Whether `path` is a regular file reached without following any link: its folders and the
// file itself are real entries.
bool is_regular_file_without_links(const std::filesystem::path& path);

}  // namespace pindor::platform
