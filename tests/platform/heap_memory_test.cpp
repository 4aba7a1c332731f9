#include "platform/heap_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pindor::platform {
namespace {

constexpr long kMiB = 1024 * 1024;

// This process's resident memory, in bytes.
long resident_bytes() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

// Fills `count` strings of `each` bytes, written to, so that their pages are resident.
std::vector<std::unique_ptr<std::string>> strings(size_t count, size_t each) {
  std::vector<std::unique_ptr<std::string>> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(std::make_unique<std::string>(each, 'x'));
  return out;
}

#if defined(__GLIBC__)

TEST(HeapMemoryTest, FreedBlockBelowTheMappedSizeStaysForTheNextRequest) {
  map_blocks_from(4 * kMiB);
  // A block from the top of the arena, freed: glibc with a fixed mapping threshold and its first
  // trim threshold (128 KiB) hands its pages back at once, and the next search would fault them
  // in again. (On this thread: a new thread may be given an arena an ended one left, in which
  // the block need not lie at the top.)
  const long before = resident_bytes();
  auto block = std::make_unique<std::string>(static_cast<size_t>(3 * kMiB), 'k');
  block.reset();
  const long kept = resident_bytes() - before;
  EXPECT_GT(kept, 2 * kMiB) << "kept " << kept / 1024 << " KiB of a freed block of 3 MiB";
}

TEST(HeapMemoryTest, FreeTopOfTheCallingThreadsArenaGoesBackWhenReleased) {
  map_blocks_from(4 * kMiB);
  // A thread's block freed at its arena's top stays (below the trim threshold of 8 MiB), and
  // malloc_trim alone leaves it; releasing on that thread gives it back.
  release_free_heap_memory();  // what other arenas hold does not count below
  long freed = 0, released = 0;
  std::thread worker([&] {
    const long before = resident_bytes();
    auto block = std::make_unique<std::string>(static_cast<size_t>(3 * kMiB), 't');
    block.reset();
    freed = resident_bytes() - before;
    release_free_heap_memory();
    released = resident_bytes() - before;
  });
  worker.join();
  EXPECT_LT(released, freed - 2 * kMiB) << "kept after the free " << freed / 1024
                                        << " KiB, after the release " << released / 1024 << " KiB";
}

TEST(HeapMemoryTest, FreeMemoryOfAnotherThreadsArenaGoesBackWhenReleased) {
  // A worker allocates 48 MiB in small blocks and frees all but the last one, which stays at
  // the end of its arena, so that the allocator cannot give the space back on its own.
  std::unique_ptr<std::string> last;
  long before = 0, freed = 0;
  std::thread worker([&] {
    auto blocks = strings(48 * kMiB / 200, 200);
    last = std::make_unique<std::string>(200, 'y');
    before = resident_bytes();
    blocks.clear();
    freed = resident_bytes();
  });
  worker.join();
  ASSERT_GT(before, 0);
  release_free_heap_memory();
  const long after = resident_bytes();
  EXPECT_GT(freed - after, 32 * kMiB)
      << "resident with the blocks " << before / kMiB << " MiB, freed " << freed / kMiB
      << " MiB, released " << after / kMiB << " MiB";
}

TEST(HeapMemoryTest, LargeBlocksFreedGoBackAtOnceOnceMappedApart) {
  map_blocks_from(256 * 1024);
  // glibc on its own maps the first block, raises its threshold to that block's size when it is
  // freed, and then serves the smaller second one from the arena and keeps it there.
  for (const long size : {16 * kMiB, 8 * kMiB}) {
    const long before = resident_bytes();
    auto block = std::make_unique<std::string>(static_cast<size_t>(size), 'z');
    block.reset();
    EXPECT_LT(resident_bytes() - before, 2 * kMiB) << "a block of " << size / kMiB << " MiB kept";
  }
}

#endif

}  // namespace
}  // namespace pindor::platform
