#include "platform/inotify_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace pindor::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

size_t kernel_queue_limit() {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  size_t limit = 16384;
  in >> limit;
  return limit;
}

// Reads until nothing more arrives within a short while.
FolderEvents read_all(InotifyWatcher& watcher) {
  FolderEvents all;
  while (true) {
    auto events = watcher.read(50ms);
    EXPECT_TRUE(events.ok());
    if (!events || (events->events.empty() && !events->overflowed)) return all;
    all.overflowed = all.overflowed || events->overflowed;
    for (auto& e : events->events) all.events.push_back(std::move(e));
  }
}

TEST(InotifyWatcherTest, ReportsEntriesOfTheWatchedFolder) {
  TempDir dir;
  auto watcher = InotifyWatcher::create();
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->add_folder(dir.path().string()).ok());
  testing::write_file(dir / "a.txt", "x");
  std::filesystem::create_directory(dir / "sub");
  const FolderEvents events = read_all(**watcher);
  EXPECT_FALSE(events.overflowed);
  bool file = false, folder = false;
  for (const auto& e : events.events) {
    file = file || (e.path == (dir / "a.txt").string() && !e.is_folder);
    folder = folder || (e.path == (dir / "sub").string() && e.is_folder &&
                        e.kind == FolderEvent::Kind::kAppeared);
  }
  EXPECT_TRUE(file);
  EXPECT_TRUE(folder);
}

// More changes than the kernel queues while nobody reads: the reader is told that events
// were dropped, so that it can rescan instead of trusting what it got.
TEST(InotifyWatcherTest, QueueOverflowIsReported) {
  TempDir dir;
  auto watcher = InotifyWatcher::create();
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->add_folder(dir.path().string()).ok());
  const size_t files = kernel_queue_limit() + 1;
  for (size_t i = 0; i < files; ++i) {
    const std::string path = (dir / ("f" + std::to_string(i))).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  EXPECT_TRUE(read_all(**watcher).overflowed);
}

}  // namespace
}  // namespace pindor::platform
