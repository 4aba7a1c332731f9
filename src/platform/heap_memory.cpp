#include "platform/heap_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>

namespace pindor::platform {

void map_blocks_from(size_t bytes) {
#if defined(__GLIBC__)
  // Setting it also stops glibc from moving it (and the trim threshold with it).
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes));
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
