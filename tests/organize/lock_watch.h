// Real file operations that note every whole-file step made while the shared connection's lock
// is held: a copy, a hash, a comparison of two files, the removal of a file that is not empty.
// Each of them takes seconds for a large file, and every command of the window that needs the
// connection would wait meanwhile. At each such step another thread tries to take the lock; a
// step where it cannot (within a minute, a guard against waiting for ever on a busy machine, not
// a speed goal) is noted, and the checks stop there so that a fault costs one wait, not many.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_database.h"
#include "platform/file_operations.h"

namespace pindor::testing {

class LockWatch : public platform::FileOperations {
 public:
  explicit LockWatch(SharedDatabase& shared) : shared_(shared) {}
  ~LockWatch() override {
    for (auto& t : tries_) t.join();
  }
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;

  // The steps made under the lock, as "copy {from}", "hash {path}", "compare {a}" or
  // "remove {path}".
  std::vector<std::string> under_lock;
  // How many whole-file steps were looked at.
  int steps = 0;

  Status copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                             platform::FollowLinks follow, platform::FileHash* hash) override {
    check("copy " + from.string());
    return FileOperations::copy_file_exclusive(from, to, follow, hash);
  }
  std::optional<platform::FileHash> content_hash(const std::filesystem::path& path) override {
    check("hash " + path.string());
    return FileOperations::content_hash(path);
  }
  bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b) override {
    check("compare " + a.string());
    return FileOperations::same_contents(a, b);
  }
  Status remove_file(const std::filesystem::path& path) override {
    auto look = metadata(path, platform::FollowLinks::kNo);
    if (look && look->size_bytes > 0) check("remove " + path.string());
    return FileOperations::remove_file(path);
  }

 private:
  struct Try {
    std::mutex mu;
    std::condition_variable got_it;
    bool taken = false;
  };

  void check(const std::string& step) {
    ++steps;
    if (!under_lock.empty()) return;
    auto attempt = std::make_shared<Try>();
    tries_.emplace_back([this, attempt] {
      auto guard = shared_.lock();
      std::lock_guard lock(attempt->mu);
      attempt->taken = true;
      attempt->got_it.notify_all();
    });
    std::unique_lock lock(attempt->mu);
    if (!attempt->got_it.wait_for(lock, std::chrono::minutes(1), [&] { return attempt->taken; })) {
      under_lock.push_back(step);
    }
  }

  SharedDatabase& shared_;
  std::vector<std::thread> tries_;
};

}  // namespace pindor::testing
