// A tmpfs mounted on a folder for the length of a test: a second volume (so a rename gives
// EXDEV), a read-only folder that even root cannot write, or a small disk to fill. Mounting
// needs root; where it fails, mounted() is false and the test takes its fallback.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace pindor::testing {

class ScratchMount {
 public:
  // `size`: the tmpfs size option ("8m", "1200k").
  explicit ScratchMount(const std::filesystem::path& folder, bool read_only = false,
                        const std::string& size = "8m")
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace pindor::testing
