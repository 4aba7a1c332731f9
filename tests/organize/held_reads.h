// Real file operations whose whole-file reads (comparisons and hashes) are counted; the first
// read waits until the test lets it go, so a test can act while a settling is reading. Safe to
// use from several threads at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/file_operations.h"

namespace pindor::testing {

class HeldReads : public platform::FileOperations {
 public:
  bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b) override {
    hold();
    return FileOperations::same_contents(a, b);
  }
  std::optional<platform::FileHash> content_hash(const std::filesystem::path& path) override {
    hold();
    return FileOperations::content_hash(path);
  }
  // Waits until the first read has begun (the limit only guards against a hang).
  bool wait_until_reading() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return reads_ > 0; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  int reads() {
    std::lock_guard lock(mu_);
    return reads_;
  }

 private:
  void hold() {
    std::unique_lock lock(mu_);
    const bool first = reads_++ == 0;
    changed_.notify_all();
    if (first) changed_.wait(lock, [&] { return released_; });
  }
  std::mutex mu_;
  std::condition_variable changed_;
  int reads_ = 0;
  bool released_ = false;
};

}  // namespace pindor::testing
