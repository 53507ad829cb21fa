#include "debuginfo/record_arena.h"

#include "platform/pages.h"

namespace zdb::debuginfo {

record_chunk_table record_chunks;

char* allocate_record_chunk() {
  auto& t = record_chunks;
  uint16_t number;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.free_count) {
      number = t.free_numbers[--t.free_count];
    } else if (t.next_number < record_chunk_count) {
      number = static_cast<uint16_t>(t.next_number++);
    } else {
      throw std::bad_alloc();
    }
  }
  // From the system, not the allocator: a freed chunk goes back at once, and a reload does not
  // leave the heap in pieces between old and new chunks.
  auto* chunk = static_cast<char*>(platform::map_aligned_pages(record_chunk_size));
  if (!chunk) {
    std::lock_guard<std::mutex> hold(t.lock);
    t.free_numbers[t.free_count++] = number;
    throw std::bad_alloc();
  }
  ::new (static_cast<void*>(chunk)) uint16_t(number);
  t.base[number] = chunk;
  return chunk;
}

void release_record_chunk(char* chunk) {
  auto& t = record_chunks;
  const uint16_t number = *reinterpret_cast<const uint16_t*>(chunk);
  t.base[number] = nullptr;
  platform::unmap_pages(chunk, record_chunk_size);
  std::lock_guard<std::mutex> hold(t.lock);
  t.free_numbers[t.free_count++] = number;
}

}  // namespace zdb::debuginfo
