#include "platform/heap_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>

namespace pindor::platform {

void map_blocks_from(size_t bytes) {
#if defined(__GLIBC__)
  // Setting it also stops glibc from moving it and the trim threshold, which would then stay at
  // its start of 128 KiB: every free leaving that much at an arena's top would hand the pages
  // back, and the next request of the same size would fault them in afresh. The trim threshold
  // is set as glibc itself moves it, to twice the mapping threshold.
  const size_t limit = INT_MAX / 2;
  const size_t mapped = bytes > limit ? limit : bytes;
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapped));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * mapped));
#else
  (void)bytes;
#endif
}

void release_free_heap_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace pindor::platform
