/*
 * Records, when a file's move begins, the device and node of each folder the move acts in, then
 * compares them again before each step so that a folder turned into a link or replaced by another
 * node stops the move. look() saves the file path and the folders; check() reuses both. Either
 * failure becomes a link refusal when first_link_in finds a link, else a replaced-folder message.
 */
#include "organize/move_folders.h"

#include <fmt/format.h>

#include <cerrno>

#include "base/utf8.h"
#include "platform/link_free_path.h"

namespace pindor {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) { return lossy_utf8(path.string()); }

}  // namespace

std::string link_refusal_message(const fs::path& file, const fs::path& link) {
  return fmt::format(
      "{} was left where it was: {} is a symbolic link, and Pindor moves files only through real "
      "folders",
      text_of(file), text_of(link));
}

std::string replaced_folder_message(const fs::path& file, const fs::path& folder) {
  return fmt::format("{} was left where it was: {} was replaced while it was being moved",
                     text_of(file), text_of(folder));
}

std::string link_refusal_for(const fs::path& file, std::initializer_list<fs::path> folders) {
  for (const fs::path& folder : folders) {
    if (auto link = platform::first_link_in(folder)) return link_refusal_message(file, *link);
  }
  return "";
}

Result<MoveFolders> MoveFolders::look(const fs::path& file, std::initializer_list<fs::path> folders,
                                      platform::FileOperations& ops, bool* refused) {
  *refused = false;
  MoveFolders out;
  out.file_ = file;
  for (const fs::path& folder : folders) {
    int err = 0;
    auto seen = ops.metadata(folder, platform::FollowLinks::kNo, &err);
    if (!seen || seen->kind != platform::FileKind::kDirectory) {
      if (auto refusal = link_refusal_for(file, {folder}); !refusal.empty()) {
        *refused = true;
        return fail(refusal);
      }
      // Something other than a folder at the path, or ENOTDIR from a parent that is no folder,
      // counts as replaced; any other error (ENOENT, say) is returned with `refused` left false.
      if (seen || err == ENOTDIR) {
        *refused = true;
        return fail(replaced_folder_message(file, folder));
      }
      return seen.take_error();
    }
    // Whether node numbers last is read per folder here, so check() knows whether they can be
    // compared later.
    out.folders_.push_back({folder, *seen, ops.inode_numbers_last(folder)});
  }
  return out;
}

Status MoveFolders::check(platform::FileOperations& ops) const {
  for (const Folder& folder : folders_) {
    auto now = ops.metadata(folder.path, platform::FollowLinks::kNo);
    // Where node numbers do not last, a folder only has to still be a folder; elsewhere its device
    // and inode must match what look() saw.
    if (now && now->kind == platform::FileKind::kDirectory &&
        (!folder.inode_lasts ||
         (now->device == folder.seen.device && now->inode == folder.seen.inode))) {
      continue;
    }
    if (auto refusal = link_refusal_for(file_, {folder.path}); !refusal.empty()) {
      return fail(refusal);
    }
    return fail(replaced_folder_message(file_, folder.path));
  }
  return {};
}

}  // namespace pindor
