// A FAT volume mounted through FUSE on a folder for the length of a test: a small image made
// with mkfs.vfat and served by fusefat, as a FAT or exFAT USB stick, phone or camera is served
// by a FUSE driver: no RENAME_NOREPLACE, no hard links, names that ignore case, 2-second times.
// Mounting needs mkfs.vfat, fusefat and /dev/fuse; where any is missing or the mount is
// refused, mounted() is false with the reason in why_not().
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/program_runner.h"

namespace pindor::testing {

class FatMount {
 public:
  // Makes `image` (16 MiB) and mounts it on `folder`.
  FatMount(const std::filesystem::path& image, const std::filesystem::path& folder)
      : folder_(folder) {
    namespace fs = std::filesystem;
    const std::string mkfs = find_program("mkfs.vfat");
    const std::string fusefat = find_program("fusefat");
    if (mkfs.empty() || fusefat.empty()) {
      why_not_ = "mkfs.vfat or fusefat is not installed (dosfstools, fusefat)";
      return;
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    {
      std::FILE* f = std::fopen(image.c_str(), "wb");
      if (!f) {
        why_not_ = "cannot create the image";
        return;
      }
      std::fclose(f);
      fs::resize_file(image, 16 << 20, ec);
    }
    if (!ran({mkfs, "-F", "16", image.string()})) return;
    if (!ran({fusefat, "-o", "rw+", image.string(), folder_.string()})) return;
    // fusefat returns once the volume is mounted: the folder is on another device now.
    struct stat mounted {
    }, parent{};
    if (::stat(folder_.c_str(), &mounted) != 0 ||
        ::stat(folder_.parent_path().c_str(), &parent) != 0 || mounted.st_dev == parent.st_dev) {
      why_not_ = "fusefat did not mount the image";
      return;
    }
    mounted_ = true;
  }
  ~FatMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return folder_; }

 private:
  static std::string find_program(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
      const auto path = std::filesystem::path(dir) / name;
      if (::access(path.c_str(), X_OK) == 0) return path.string();
    }
    return "";
  }
  bool ran(const std::vector<std::string>& argv) {
    auto outcome = platform::run_program(argv, "");
    if (outcome && outcome->exit_code == 0) return true;
    why_not_ = argv[0] + " failed: " + (outcome ? outcome->error_output : outcome.error());
    return false;
  }

  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace pindor::testing
