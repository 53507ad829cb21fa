#pragma once
// Memory straight from the system, for stores that hand out large blocks and give them back whole:
// given back at once, never kept in the allocator's free lists.
#include <cstddef>

namespace zdb::platform {

// `size` bytes (a power of two, at least a page) aligned on `size`, zero-filled; nullptr when the
// system has none.
void* map_aligned_pages(std::size_t size);
// Gives back what map_aligned_pages(size) returned.
void unmap_pages(void* block, std::size_t size);

// Called once at start-up: blocks of 1 MiB and more come from the system and go back when freed.
// The allocator otherwise raises that limit after the first large block is freed (a file read
// whole), and from then on a reload's large buffers land between long-lived blocks: the heap
// grows with every load instead of staying at one load's size.
void settle_heap();

}  // namespace zdb::platform
