#include "platform/inotify_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace pindor::platform {

// For the failure messages of the decoder tests.
void PrintTo(const FolderEvent& e, std::ostream* os) {
  *os << e.path << " kind " << static_cast<int>(e.kind) << (e.is_folder ? " folder" : "");
}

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

// Records as the kernel lays them out: each name NUL-padded to a multiple of the header.
class EventBuffer {
 public:
  EventBuffer& add(int wd, uint32_t mask, std::string_view name = {}, uint32_t cookie = 0) {
    inotify_event event{};
    event.wd = wd;
    event.mask = mask;
    event.cookie = cookie;
    const size_t align = sizeof(inotify_event);
    event.len = name.empty() ? 0 : static_cast<uint32_t>((name.size() + align) / align * align);
    const size_t at = bytes_.size();
    bytes_.resize(at + sizeof event + event.len, '\0');
    std::memcpy(bytes_.data() + at, &event, sizeof event);
    // An empty name's data() may be null, which memcpy must not be given even for 0 bytes.
    if (!name.empty()) std::memcpy(bytes_.data() + at + sizeof event, name.data(), name.size());
    return *this;
  }
  FolderEvents decode(InotifyDecoder& decoder) const {
    FolderEvents out;
    decoder.decode(bytes_.data(), bytes_.size(), out);
    return out;
  }

 private:
  alignas(inotify_event) std::vector<char> bytes_;
};

using Kind = FolderEvent::Kind;

// Watches 1 /r, 2 /r/zzz, 3 /r/zzz/A, 4 /r/zzz/A/sub.
InotifyDecoder watched_tree() {
  InotifyDecoder decoder;
  decoder.add(1, "/r");
  decoder.add(2, "/r/zzz");
  decoder.add(3, "/r/zzz/A");
  decoder.add(4, "/r/zzz/A/sub");
  return decoder;
}

constexpr uint32_t kDir = IN_ISDIR;

// A folder renamed and then something inside it removed, all in one read: each removal is
// reported under the folder's new path, where its rows now are.
TEST(InotifyDecoderTest, RemovalsAfterAFolderRenameInOneReadUseTheNewPath) {
  struct Case {
    const char* name;
    EventBuffer after_rename;
    std::vector<FolderEvent> wanted;
    std::vector<int> dropped;
  };
  const Case cases[] = {
      {"sub moved out",
       EventBuffer().add(3, IN_MOVED_FROM | kDir, "sub", 8).add(4, IN_MOVE_SELF),
       {{"/r/zzz/A2/sub", Kind::kRemoved, true}},
       {4}},
      {"file renamed, file deleted",
       EventBuffer()
           .add(3, IN_MOVED_FROM, "s0.txt", 9)
           .add(3, IN_MOVED_TO, "s0b.txt", 9)
           .add(3, IN_DELETE, "s1.txt")
           .add(4, IN_CLOSE_WRITE, "deep.txt"),
       {{"/r/zzz/A2/s0.txt", Kind::kRemoved, false},
        {"/r/zzz/A2/s0b.txt", Kind::kAppeared, false},
        {"/r/zzz/A2/s1.txt", Kind::kRemoved, false},
        {"/r/zzz/A2/sub/deep.txt", Kind::kChanged, false}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InotifyDecoder decoder = watched_tree();
    const FolderEvents renamed = EventBuffer()
                                     .add(2, IN_MOVED_FROM | kDir, "A", 7)
                                     .add(2, IN_MOVED_TO | kDir, "A2", 7)
                                     .add(3, IN_MOVE_SELF)
                                     .decode(decoder);
    const std::vector<FolderEvent> rename = {{"/r/zzz/A", Kind::kRemoved, true},
                                             {"/r/zzz/A2", Kind::kAppeared, true},
                                             {"/r/zzz/A2", Kind::kFolderGone, true}};
    EXPECT_EQ(renamed.events, rename);
    EXPECT_FALSE(decoder.holds_move());
    EXPECT_EQ(c.after_rename.decode(decoder).events, c.wanted);
    EXPECT_FALSE(decoder.holds_move());
    EXPECT_EQ(decoder.take_dropped(), c.dropped);
    EXPECT_EQ(decoder.size(), 4u - c.dropped.size());
  }
}

// A folder's IN_MOVED_FROM that ends a buffer waits for the next one: its partner there makes
// it a rename; a next record that is no partner, or none at all, makes it a move away.
TEST(InotifyDecoderTest, FolderMoveThatEndsABufferWaitsForTheNext) {
  struct Case {
    const char* name;
    EventBuffer next;  // empty: no further buffer, the read finishes
    std::vector<FolderEvent> wanted;
    std::vector<int> dropped;
  };
  const Case cases[] = {
      {"partner follows",
       EventBuffer().add(2, IN_MOVED_TO | kDir, "A2", 7).add(4, IN_DELETE, "x"),
       {{"/r/zzz/A", Kind::kRemoved, true},
        {"/r/zzz/A2", Kind::kAppeared, true},
        {"/r/zzz/A2/sub/x", Kind::kRemoved, false}},
       {}},
      {"no further buffer", EventBuffer(), {{"/r/zzz/A", Kind::kRemoved, true}}, {3, 4}},
      {"another record follows",
       EventBuffer().add(1, IN_CREATE, "new.txt"),
       {{"/r/zzz/A", Kind::kRemoved, true}, {"/r/new.txt", Kind::kAppeared, false}},
       {3, 4}},
      {"moved into a folder that is not watched",
       EventBuffer().add(99, IN_MOVED_TO | kDir, "A", 7),
       {{"/r/zzz/A", Kind::kRemoved, true}},
       {3, 4}},
      {"a different cookie",
       EventBuffer().add(1, IN_MOVED_TO | kDir, "B", 5),
       {{"/r/zzz/A", Kind::kRemoved, true}, {"/r/B", Kind::kAppeared, true}},
       {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InotifyDecoder decoder = watched_tree();
    EXPECT_TRUE(EventBuffer().add(2, IN_MOVED_FROM | kDir, "A", 7).decode(decoder).events.empty());
    EXPECT_TRUE(decoder.holds_move());
    FolderEvents out = c.next.decode(decoder);
    decoder.finish(out);
    EXPECT_EQ(out.events, c.wanted);
    auto dropped = decoder.take_dropped();
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(decoder.size(), 4u - c.dropped.size());
  }
}

// Through the kernel: a renamed folder stays watched under its new name, with the folders
// below it; one moved out of the watched folders stops being watched.
TEST(InotifyWatcherTest, RenamedFolderIsWatchedUnderItsNewPath) {
  TempDir dir;
  std::filesystem::create_directories(dir / "root" / "A" / "sub");
  std::filesystem::create_directories(dir / "outside");
  testing::write_file(dir / "root" / "A" / "sub" / "s.txt");
  auto watcher = InotifyWatcher::create();
  ASSERT_TRUE(watcher.ok());
  for (const char* folder : {"root", "root/A", "root/A/sub"}) {
    ASSERT_TRUE((*watcher)->add_folder((dir / folder).string()).ok());
  }
  std::filesystem::rename(dir / "root" / "A", dir / "root" / "A2");
  std::filesystem::remove(dir / "root" / "A2" / "sub" / "s.txt");
  const FolderEvents events = read_all(**watcher);
  bool removed_under_new_path = false;
  for (const auto& e : events.events) {
    EXPECT_EQ(e.path.find("/root/A/"), std::string::npos) << e.path;
    removed_under_new_path =
        removed_under_new_path || (e.path == (dir / "root" / "A2" / "sub" / "s.txt").string() &&
                                   e.kind == FolderEvent::Kind::kRemoved);
  }
  EXPECT_TRUE(removed_under_new_path);
  EXPECT_EQ((*watcher)->watch_count(), 3u);

  std::filesystem::rename(dir / "root" / "A2", dir / "outside" / "A2");
  read_all(**watcher);
  EXPECT_EQ((*watcher)->watch_count(), 1u);
}

}  // namespace
}  // namespace pindor::platform
