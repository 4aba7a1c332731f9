#include "platform/heap_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace pindor::platform {
#if defined(__GLIBC__)
namespace {

// glibc's first trim threshold, until map_blocks_from sets one.
std::atomic<int> trim_threshold{128 * 1024};
// Freed, it makes glibc look at its arena's top: at least the size from which a free does
// (64 KiB), and below every mapping threshold, so that it comes from the arena.
constexpr size_t kArenaTrimBlock = 64 * 1024;

}  // namespace
#endif

void map_blocks_from(size_t bytes) {
#if defined(__GLIBC__)
  // Setting it also stops glibc from moving it and the trim threshold, which would then stay at
  // its start of 128 KiB: every free leaving that much at an arena's top would hand the pages
  // back, and the next request of the same size would fault them in afresh. The trim threshold
  // is set as glibc itself moves it, to twice the mapping threshold.
  const size_t limit = INT_MAX / 2;
  const size_t mapped = bytes > limit ? limit : bytes;
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapped));
  trim_threshold = static_cast<int>(2 * mapped);
  (void)mallopt(M_TRIM_THRESHOLD, trim_threshold);
#else
  (void)bytes;
#endif
}

void release_free_heap_memory() {
#if defined(__GLIBC__)
  // malloc_trim leaves the free space at the top of a thread's arena (all but the main one):
  // glibc hands that back only when a block of the arena is freed, and then only past the trim
  // threshold. So a block is freed here with the threshold at nothing for a moment; callers on
  // several threads take turns, since the threshold is the whole process's.
  static std::mutex turns;
  {
    std::lock_guard lock(turns);
    (void)mallopt(M_TRIM_THRESHOLD, 0);
    void* volatile block = std::malloc(kArenaTrimBlock);  // volatile: not left out as unused
    std::free(block);
    (void)mallopt(M_TRIM_THRESHOLD, trim_threshold);
  }
  (void)malloc_trim(0);
#endif
}

}  // namespace pindor::platform
