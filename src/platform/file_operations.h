// FileOperations: the file-system calls that moving a file is made of, and the whole-file reads
// that tell a copy by its bytes, behind one interface so that tests can make a single step fail
// (a rename across volumes, a destination that appears between the check and the move, a
// removal that is refused) or hold a read until they let it go, without needing the real fault.
//
// The base class performs the real operations; a test derives from it and overrides only the
// step it wants to break. system_file_operations() is a shared stateless instance. Every
// operation that changes the disk, and every look at an entry without following a link
// (FollowLinks::kNo), reaches its path without following a link in any folder on the way
// (link_free_path.h): a folder that another user swapped for a link fails with ELOOP ("Too many
// levels of symbolic links") instead of leading the move somewhere else.
//
// Thread safety: the system instance is safe from any thread; derived test instances are used
// by one thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/file_hash.h"
#include "platform/file_metadata.h"

namespace pindor::platform {

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // read_metadata; `error_number` receives errno on failure (ENOENT for "no such file").
  virtual Result<FileMetadata> metadata(const std::filesystem::path& path, FollowLinks follow,
                                        int* error_number = nullptr);
  // Creates the folder and every missing parent, never through a link; an existing folder is
  // fine. New folders get what the umask gives, or mode 0700 whatever the umask for folders of
  // Pindor's own (the stash).
  enum class NewFolders { kAsTheUmaskGives, kPrivate };
  virtual Status create_directories(const std::filesystem::path& folder,
                                    NewFolders access = NewFolders::kAsTheUmaskGives);
  // rename_no_replace of file_copy.h: never replaces; EEXIST / EXDEV through `error_number`.
  virtual Status rename_no_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to, int* error_number = nullptr);
  // copy_file_exclusive of file_copy.h: a new file only, mode and times kept, fsynced; with
  // `content_hash`, the BLAKE3 of the bytes copied. With FollowLinks::kNo a link at `from`
  // fails instead of being followed.
  virtual Status copy_file_exclusive(const std::filesystem::path& from,
                                     const std::filesystem::path& to, FollowLinks follow,
                                     FileHash* content_hash);
  // keep_file_times of file_copy.h with the times of `source`: after a file is placed by a
  // rename or a copy, gives it back the times a volume may have stamped over.
  virtual bool keep_times(const std::filesystem::path& placed, const FileMetadata& source);
  // inode_numbers_last of virtual_file_system.h.
  virtual bool inode_numbers_last(const std::filesystem::path& path);
  // The longest name, in bytes, that the volume of the folder `folder` takes.
  virtual size_t longest_name(const std::filesystem::path& folder);
  // The target text of the link `path`, unchanged.
  virtual Result<std::string> read_link(const std::filesystem::path& path);
  // A new link at `at` holding `target`; never replaces (EEXIST through `error_number`).
  virtual Status create_symlink(const std::string& target, const std::filesystem::path& at,
                                int* error_number = nullptr);
  // Removes one file (never a folder).
  virtual Status remove_file(const std::filesystem::path& path);
  // hash_file of file_hash.h: the BLAKE3 of the whole regular file; none when unreadable.
  virtual std::optional<FileHash> content_hash(const std::filesystem::path& path);
  // Whether the two files can both be read whole and hold the same bytes (stops at the first
  // difference).
  virtual bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);
};

FileOperations& system_file_operations();

}  // namespace pindor::platform
