/*
 * Takes memory straight from the kernel with anonymous mmap instead of the heap. A reservation is
 * mapped with no access, and commit_large_pages later maps fresh read-write pages over part of it
 * in place. A fill buffer is over-mapped and trimmed so it starts on a 2 MiB boundary when that
 * larger mapping succeeds; free_fill_buffer must get the same size so it rounds to the same
 * length. The last two functions tune the glibc heap instead.
 */
#include "platform/pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace zdb::platform {

void* reserve_address_space(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commit_large_pages(void* at, std::size_t size) {
  // MAP_FIXED replaces the reserved pages in place with zero-filled read-write ones.
  if (mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != at) return false;
#ifdef MADV_HUGEPAGE
  madvise(at, size, MADV_HUGEPAGE);  // a hint: without it the pages are plain ones
#endif
  return true;
}

namespace {

// Rounds up to whole 2 MiB units, which works only because large_page_size is a power of two; 3
// MiB gives 4 MiB, 0 gives 0.
std::size_t whole_large_pages(std::size_t size) { return (size + large_page_size - 1) & ~(large_page_size - 1); }

}  // namespace

void* allocate_fill_buffer(std::size_t size) {
  const std::size_t length = whole_large_pages(size);
  // Over-mapped by one large page, then trimmed to a large page's boundary at both ends.
  void* p = mmap(nullptr, length + large_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    // Without room for the extra page, the buffer is not aligned, but its length still matches
    // what free_fill_buffer unmaps.
    p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p);
  // Example: with from 1 MiB past a boundary, at is the next boundary, 1 MiB of head is unmapped
  // and the remaining 1 MiB of tail goes too.
  const std::uintptr_t at = (from + large_page_size - 1) & ~(large_page_size - 1);
  if (at > from) munmap(p, at - from);
  const std::uintptr_t end = from + length + large_page_size;
  if (end > at + length) munmap(reinterpret_cast<void*>(at + length), end - (at + length));
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(at), length, MADV_HUGEPAGE);  // a hint: without it the pages are plain ones
#endif
  return reinterpret_cast<void*>(at);
}

void free_fill_buffer(void* at, std::size_t size) {
  if (at) munmap(at, whole_large_pages(size));
}

void discard_pages(void* at, std::size_t size) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Start rounds up and end rounds down, so partly covered edge pages keep their contents; with 4
  // KiB pages, at 0x1010 and size 0x3000 drop 0x2000 to 0x4000.
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(at) + size) & ~(page - 1);
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void settle_heap() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void release_free_memory() { malloc_trim(0); }

}  // namespace zdb::platform
