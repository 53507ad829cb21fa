#pragma once
// Memory straight from the system, for stores that hand out large blocks and give them back whole:
// given back at once, never kept in the allocator's free lists.
#include <cstddef>

namespace zdb::platform {

// Address space only: `size` bytes that no memory backs until committed; nullptr when refused.
void* reserve_address_space(std::size_t size);
// Pages of a reservation made usable (zero-filled) for a block that is filled from its start on and
// kept long (a store's records): backed by large pages where the system has them, so that filling it
// costs one fault per 2 MiB instead of one per page. `at` and `size` are multiples of large_page_size.
inline constexpr std::size_t large_page_size = std::size_t{1} << 21;
bool commit_large_pages(void* at, std::size_t size);

// A buffer of `size` bytes filled once from its start and then read (a file read whole), zero-filled:
// in large pages where the system has them, so that filling it costs one fault per 2 MiB instead of
// one per page (a fault is the dearest part of reading a file into fresh memory). Given back whole
// with free_fill_buffer and the same size; throws std::bad_alloc when refused.
void* allocate_fill_buffer(std::size_t size);
void free_fill_buffer(void* at, std::size_t size);

// The whole pages inside [at, at + size) hold nothing that is read again: their memory goes back to
// the system at once, while the block stays allocated (a page touched again reads zeros).
void discard_pages(void* at, std::size_t size);

// Called once at start-up: blocks of 1 MiB and more come from the system and go back when freed.
// The allocator otherwise raises that limit after the first large block is freed (a file read
// whole), and from then on a reload's large buffers land between long-lived blocks: the heap
// grows with every load instead of staying at one load's size.
void settle_heap();

// Gives the allocator's free pages back to the system (after a burst of temporary tables, such as a
// load's, whose blocks sit between long-lived ones and so cannot shrink the heap).
void release_free_memory();

}  // namespace zdb::platform
