// What the kind of file system a path lies on tells. Kernel-made file systems (proc, sysfs,
// devtmpfs, cgroup and the like) hold no user files; walking them is slow at best and endless at
// worst, so walkers and watchers stay out. FUSE, FAT and exFAT volumes give a file's node
// number only while it stays known: a remount, or the kernel forgetting an idle node, gives
// the same file another one, so there a file is told by what it holds, not by that number.
//
// Safe from any thread.
#pragma once

#include <filesystem>

namespace pindor::platform {

// True when the open folder `fd` lies on a kernel-made file system.
bool is_virtual_file_system(int fd);
// The same for a path (links followed); false when the path cannot be examined.
bool is_virtual_file_system(const std::filesystem::path& path);

// Whether the inode numbers of the volume holding `path` (links followed) stay with their
// files: false on FUSE (fusefat, exfat-fuse, ntfs-3g, phones and cameras), FAT and exFAT; true
// elsewhere and when the path cannot be examined.
bool inode_numbers_last(const std::filesystem::path& path);

}  // namespace pindor::platform
