// A tmpfs mounted on a folder for the length of a test: a second volume (so a rename gives
// EXDEV) or a read-only folder that even root cannot write. Mounting needs root; where it
// fails, mounted() is false and the test takes its fallback.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace pindor::testing {

class ScratchMount {
 public:
  explicit ScratchMount(const std::filesystem::path& folder, bool read_only = false)
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, "size=8m") == 0;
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
