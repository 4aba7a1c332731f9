// The folders that moving one file acts in (the folder it lies in and the one it goes to),
// looked at when the file's turn begins and checked again before each step of its move. The
// file operations never pass through a link (platform/link_free_path.h); this adds the message
// that names the folder, and the check that each folder is still the node it was: in a folder
// that other users may change, one of them can rename a folder away and put a link or another
// folder in its place between two steps, and the file would otherwise go where the journal
// does not say. Such a file is left where it is, with its folders, and the message says why.
//
// Thread safety: a value; its calls look at the file system only.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/file_metadata.h"
#include "platform/file_operations.h"

namespace pindor {

// "{file} was left where it was: {link} is a symbolic link, and Pindor moves files only
// through real folders".
std::string link_refusal_message(const std::filesystem::path& file,
                                 const std::filesystem::path& link);

// "{file} was left where it was: {folder} was replaced while it was being moved".
std::string replaced_folder_message(const std::filesystem::path& file,
                                    const std::filesystem::path& folder);

// The refusal for `file` when one of `folders` has a link on the way (or is one); "" when none
// has.
std::string link_refusal_for(const std::filesystem::path& file,
                             std::initializer_list<std::filesystem::path> folders);

class MoveFolders {
 public:
  MoveFolders() = default;

  // Looks at each of `folders` (existing folders) for the move of `file`: none may have a link
  // on the way, and its node is recorded. A refusal (a link on the way, or a folder that is no
  // folder) sets `refused`; any other failure is returned as it is.
  static Result<MoveFolders> look(const std::filesystem::path& file,
                                  std::initializer_list<std::filesystem::path> folders,
                                  platform::FileOperations& ops, bool* refused);

  // Whether every folder still is what look() saw: no link on the way, the same device and
  // node (where the volume's node numbers last; elsewhere still a folder). The failure is the
  // refusal naming the file and the folder.
  Status check(platform::FileOperations& ops) const;

 private:
  struct Folder {
    std::filesystem::path path;
    platform::FileMetadata seen;
    bool inode_lasts = true;
  };
  std::filesystem::path file_;
  std::vector<Folder> folders_;
};

}  // namespace pindor
