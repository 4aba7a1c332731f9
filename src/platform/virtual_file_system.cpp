/*
 * Classifies a descriptor or path by the file system type that statfs reports: the listed types
 * count as virtual, and tmpfs counts only when the mount table shows devtmpfs for the entry's
 * device. The path overload opens with O_PATH just to get a descriptor and closes it afterwards.
 * inode_numbers_last says whether a volume's inode numbers can be relied on; it is false for FUSE,
 * FAT and exFAT.
 */
#include "platform/virtual_file_system.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace pindor::platform {
namespace {

// Magic numbers the headers of older kernels may lack.
constexpr long kCgroup2Magic = 0x63677270;
constexpr long kTracefsMagic = 0x74726163;
constexpr long kBpfMagic = 0xcafe4a11;
constexpr long kConfigfsMagic = 0x62656570;
constexpr long kFusectlMagic = 0x65735543;
constexpr long kBinfmtMagic = 0x42494e4d;
constexpr long kNsfsMagic = 0x6e736673;
constexpr long kEfivarfsMagic = 0xde5e81e4;
constexpr long kMqueueMagic = 0x19800202;
constexpr long kFuseMagic = 0x65735546;
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

// The count 18 must match the list: more initializers than that will not compile.
constexpr std::array<long, 18> kVirtualMagics = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,     DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC, kCgroup2Magic,
    DEBUGFS_MAGIC,    kTracefsMagic,   SECURITYFS_MAGIC,   PSTOREFS_MAGIC,     kBpfMagic,
    kConfigfsMagic,   kFusectlMagic,   kBinfmtMagic,       kNsfsMagic,         kEfivarfsMagic,
    kMqueueMagic,     HUGETLBFS_MAGIC, SELINUX_MAGIC};

// devtmpfs reports the tmpfs magic, which ordinary /tmp shares; the mount table tells them
// apart by the device number of the mount.
bool is_devtmpfs_device(dev_t device) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  // Mountinfo's third field is "major:minor", for example "0:5" for major 0 and minor 5.
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    // The first three fields are the mount id, the parent id and the device.
    fields >> id >> parent >> dev;
    if (dev != wanted) continue;
    // The number of optional fields varies, so the type is read as the first word after the " - "
    // separator.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    if (type == "devtmpfs") return true;
  }
  return false;
}

}  // namespace

bool is_virtual_file_system(int fd) {
  struct statfs fs {};
  // When fstatfs fails, the entry counts as not virtual.
  if (fstatfs(fd, &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  for (long magic : kVirtualMagics) {
    if (type == magic) return true;
  }
  if (type == TMPFS_MAGIC) {
    struct stat st {};
    // st_dev of the open entry names the mount that is looked up in the table.
    if (fstat(fd, &st) == 0) return is_devtmpfs_device(st.st_dev);
  }
  return false;
}

bool is_virtual_file_system(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_PATH);
  if (fd < 0) return false;
  const bool result = is_virtual_file_system(fd);
  close(fd);
  return result;
}

bool inode_numbers_last(const std::filesystem::path& path) {
  struct statfs fs {};
  // When statfs fails, the inode numbers are taken to last.
  if (statfs(path.c_str(), &fs) != 0) return true;
  const long type = static_cast<long>(fs.f_type);
  return type != kFuseMagic && type != kMsdosMagic && type != kExfatMagic;
}

}  // namespace pindor::platform
