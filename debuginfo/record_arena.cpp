#include "debuginfo/record_arena.h"

#include "platform/pages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZDB_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZDB_LEAK_CHECKED)
#define ZDB_LEAK_CHECKED 1
#endif
#ifdef ZDB_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace zdb::debuginfo {

record_chunk_table record_chunks;

// Chunks are committed eight at a time, as one large page: the range is filled from its start, so the
// next chunks are taken soon, and one fault backs them all. A chunk given back keeps its pages mapped
// but empty (they read zeros again), so a chunk taken from the free list needs no commit.
static constexpr size_t chunks_per_large_page = platform::large_page_size / record_chunk_size;
static_assert(chunks_per_large_page * record_chunk_size == platform::large_page_size);

char* allocate_record_chunk() {
  auto& t = record_chunks;
  std::lock_guard<std::mutex> hold(t.lock);
  // The whole reach of a reference if the system allows it, else as much of it as it does; aligned
  // to a large page, one more of which is reserved for it.
  for (size_t size = record_range_size; !t.range && size >= 64 * record_chunk_size; size /= 2) {
    auto* reserved = static_cast<char*>(platform::reserve_address_space(size + platform::large_page_size));
    if (reserved) {
      const auto at = (reinterpret_cast<uintptr_t>(reserved) + platform::large_page_size - 1) &
                      ~uintptr_t{platform::large_page_size - 1};
      t.range = reinterpret_cast<char*>(at);
      t.chunk_limit = size / record_chunk_size;
#ifdef ZDB_LEAK_CHECKED
      // Records in the range hold heap lists: the leak checker must see them as pointers.
      __lsan_register_root_region(t.range, size);
#endif
    }
  }
  if (t.free_count) return t.range + size_t{t.free_chunks[--t.free_count]} * record_chunk_size;
  if (t.next_chunk >= t.chunk_limit) throw std::bad_alloc();
  const uint32_t number = t.next_chunk;
  char* chunk = t.range + size_t{number} * record_chunk_size;
  if (number % chunks_per_large_page == 0 && !platform::commit_large_pages(chunk, platform::large_page_size))
    throw std::bad_alloc();
  ++t.next_chunk;
  return chunk;
}

void release_record_chunk(char* chunk) {
  auto& t = record_chunks;
  platform::discard_pages(chunk, record_chunk_size);
  std::lock_guard<std::mutex> hold(t.lock);
  t.free_chunks[t.free_count++] = static_cast<uint32_t>((chunk - t.range) / record_chunk_size);
}

}  // namespace zdb::debuginfo
