// A FAT volume mounted through FUSE on a folder for the length of a test: a small image made
// with mkfs.vfat and served by fusefat, as a FAT or exFAT USB stick, phone or camera is served
// by a FUSE driver: no RENAME_NOREPLACE, no hard links, names that ignore case, 2-second times,
// node numbers that change across a remount, and the time of a rename stamped on the file.
// Mounting needs mkfs.vfat, fusefat and /dev/fuse; where any is missing or the mount is
// refused, mounted() is false with the reason in why_not().
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/program_runner.h"

namespace pindor::testing {

class FatMount {
 public:
  // Makes `image` (16 MiB) and mounts it on `folder`.
  FatMount(const std::filesystem::path& image, const std::filesystem::path& folder)
      : image_(image), folder_(folder) {
    namespace fs = std::filesystem;
    const std::string mkfs = find_program("mkfs.vfat");
    fusefat_ = find_program("fusefat");
    if (mkfs.empty() || fusefat_.empty()) {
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
    mount();
  }
  ~FatMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return folder_; }

  // Unmounts the volume and mounts the image again, as a restart with the stick plugged in
  // again does: the files stay, their node numbers do not. False (with why_not()) on failure.
  bool remount() {
    if (!mounted_) return false;
    const pid_t server = server_pid();
    if (::umount2(folder_.c_str(), 0) != 0) {
      why_not_ = "the volume could not be unmounted";
      return false;
    }
    mounted_ = false;
    // The server writes the image out as it ends; a second one must not start before.
    for (int i = 0; server > 0 && ::kill(server, 0) == 0 && i < 6000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return mount();
  }

 private:
  bool mount() {
    if (!ran({fusefat_, "-o", "rw+", image_.string(), folder_.string()})) return false;
    // fusefat returns once the volume is mounted: the folder is on another device now.
    struct stat mounted {
    }, parent{};
    if (::stat(folder_.c_str(), &mounted) != 0 ||
        ::stat(folder_.parent_path().c_str(), &parent) != 0 || mounted.st_dev == parent.st_dev) {
      why_not_ = "fusefat did not mount the image";
      return false;
    }
    mounted_ = true;
    return true;
  }
  // The process of the fusefat serving this image; 0 when none is found.
  pid_t server_pid() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (line.find("fusefat") != std::string::npos &&
          line.find(image_.string()) != std::string::npos) {
        return static_cast<pid_t>(std::stol(name));
      }
    }
    return 0;
  }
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

  std::filesystem::path image_;
  std::filesystem::path folder_;
  std::string fusefat_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace pindor::testing
