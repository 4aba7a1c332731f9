// Kernel-made file systems (proc, sysfs, devtmpfs, cgroup and the like) hold no user files;
// walking them is slow at best and endless at worst, so walkers and watchers stay out.
//
// Safe from any thread.
#pragma once

#include <filesystem>

namespace pindor::platform {

// True when the open folder `fd` lies on a kernel-made file system.
bool is_virtual_file_system(int fd);
// The same for a path (links followed); false when the path cannot be examined.
bool is_virtual_file_system(const std::filesystem::path& path);

}  // namespace pindor::platform
