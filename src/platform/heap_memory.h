// The process heap as the C library's allocator (glibc's malloc) keeps it. Memory a program
// frees mostly stays with the allocator for its next requests: a thread that allocates has an
// arena of its own, and a freed block becomes free space in that arena, given back to the system
// only when it lies at the arena's end. After a burst of work on several threads that space can
// come to many times what is still in use.
//
// Without glibc both calls do nothing.
#pragma once

#include <cstddef>

namespace pindor::platform {

// Blocks of `bytes` or more are mapped one by one and given back to the system when freed,
// from now on. (glibc's own threshold starts at 128 KiB but rises to the size of every such
// block freed, after which large blocks come from the arenas and stay there.) Free space at an
// arena's top goes back to the system on its own only from twice `bytes`, as glibc does with a
// threshold it moved. It applies to the blocks of every thread requested after the call.
void map_blocks_from(size_t bytes);

// Gives back to the system the free pages the allocator keeps, in every arena, and the free
// space at the top of the calling thread's own arena (glibc's malloc_trim leaves the tops of
// all but the main one). Safe from several threads at once.
void release_free_heap_memory();

}  // namespace pindor::platform
