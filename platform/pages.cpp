#include "platform/pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace zdb::platform {

void* map_aligned_pages(std::size_t size) {
  // Twice the size, then the parts before and after the aligned block go back.
  void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + size - 1) & ~(std::uintptr_t{size} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  if (const std::uintptr_t end = start + 2 * size; end > aligned + size)
    munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

void unmap_pages(void* block, std::size_t size) {
  if (block) munmap(block, size);
}

void settle_heap() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace zdb::platform
