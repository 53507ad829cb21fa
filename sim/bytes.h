#pragma once
// Big-endian numbers in memory bytes and in the byte lanes of 32-bit registers, as the e200's bus
// sees them.
#include <cstdint>

namespace zdb::sim {

// The size-byte (1 to 4) big-endian number at p.
inline uint32_t get_be(const uint8_t* p, unsigned size) {
  switch (size) {
  case 4: return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  case 2: return uint32_t(p[0]) << 8 | p[1];
  case 1: return p[0];
  default: break;
  }
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

inline void put_be(uint8_t* p, unsigned size, uint32_t v) {
  for (unsigned i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
}

// What an access of size bytes at byte offset off reads from the 32-bit register holding w.
inline uint32_t register_part(uint32_t w, uint32_t off, unsigned size) {
  return size == 4 ? w : (w >> (8 * (4 - size - (off & 3)))) & ((1u << (8 * size)) - 1);
}

// The low size bytes of v in the opposite order.
inline uint32_t reverse_bytes(uint32_t v, unsigned size) {
  return size == 4 ? __builtin_bswap32(v) : size == 2 ? __builtin_bswap16(static_cast<uint16_t>(v)) : v & 0xFF;
}

}  // namespace zdb::sim
