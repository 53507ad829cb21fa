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

char* allocate_record_chunk() {
  auto& t = record_chunks;
  uint32_t number;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    // The whole reach of a reference if the system allows it, else as much of it as it does.
    for (size_t size = record_range_size; !t.range && size >= 64 * record_chunk_size; size /= 2) {
      t.range = static_cast<char*>(platform::reserve_address_space(size));
      if (t.range) {
        t.chunk_limit = size / record_chunk_size;
#ifdef ZDB_LEAK_CHECKED
        // Records in the range hold heap lists: the leak checker must see them as pointers.
        __lsan_register_root_region(t.range, size);
#endif
      }
    }
    if (t.free_count) number = t.free_chunks[--t.free_count];
    else if (t.next_chunk < t.chunk_limit) number = t.next_chunk++;
    else throw std::bad_alloc();
  }
  char* chunk = t.range + size_t{number} * record_chunk_size;
  if (!platform::commit_pages(chunk, record_chunk_size)) {
    std::lock_guard<std::mutex> hold(t.lock);
    t.free_chunks[t.free_count++] = number;
    throw std::bad_alloc();
  }
  return chunk;
}

void release_record_chunk(char* chunk) {
  auto& t = record_chunks;
  platform::decommit_pages(chunk, record_chunk_size);
  std::lock_guard<std::mutex> hold(t.lock);
  t.free_chunks[t.free_count++] = static_cast<uint32_t>((chunk - t.range) / record_chunk_size);
}

}  // namespace zdb::debuginfo
