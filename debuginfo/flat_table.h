// A hash table of record references for the store's hot look-ups (names, packed symbol details):
// one flat array probed in a line, no node per entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zdb::debuginfo {

class flat_ref_table {
 public:
  struct slot {
    uint64_t key = 0;   // what the caller compares (a packed content), or unused
    uint32_t hash = 0;  // kept for growing
    uint32_t ref = 0;   // 0: empty
  };

  // The slot for which `same` holds, else the empty slot where such an entry goes (fill it with
  // fill()). Any later call may move the slots.
  template <class Same>
  slot& find(uint64_t hash, Same&& same) {
    if (count_ >= grow_at_) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (!s.ref || (s.hash == static_cast<uint32_t>(hash) && same(s))) return s;
    }
  }
  // The slot for which `same` holds, or nil; never moves the slots.
  template <class Same>
  slot* lookup(uint64_t hash, Same&& same) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      slot& s = slots_[i];
      if (!s.ref) return nullptr;
      if (s.hash == static_cast<uint32_t>(hash) && same(s)) return &s;
    }
  }
  void fill(slot& s, uint64_t hash, uint32_t ref, uint64_t key = 0) {
    s.key = key;
    s.hash = static_cast<uint32_t>(hash);
    s.ref = ref;
    ++count_;
  }
  void clear() {
    std::vector<slot>().swap(slots_);
    count_ = grow_at_ = 0;
  }
  size_t capacity_bytes() const { return slots_.capacity() * sizeof(slot); }

 private:
  void grow() {
    std::vector<slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    grow_at_ = slots_.size() / 4 * 3 - 1;  // at most three quarters full after an insertion
    const size_t mask = slots_.size() - 1;
    for (const slot& s : old) {
      if (!s.ref) continue;
      size_t i = s.hash & mask;
      while (slots_[i].ref) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<slot> slots_;
  size_t count_ = 0;
  size_t grow_at_ = 0;
};

// The last few entries of a flat_ref_table looked up, by packed key: readers put runs of records
// with the same few details (one local split over the pieces of its function's frame base).
class recent_refs {
 public:
  uint32_t find(uint64_t key) const {
    const entry& e = entries_[index(key)];
    return e.key == key ? e.ref : 0;
  }
  void keep(uint64_t key, uint32_t ref) { entries_[index(key)] = {key, ref}; }
  void clear() { *this = recent_refs(); }

 private:
  struct entry {
    uint64_t key = 0;
    uint32_t ref = 0;  // 0: empty
  };
  static size_t index(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 60); }
  entry entries_[16];
};

// A quick hash of a short text (symbol names): eight bytes a step.
inline uint64_t text_hash(std::string_view text) {
  constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t h = text.size() * k;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  if (n) {
    uint64_t w = 0;
    for (size_t i = n; i--;) w = w << 8 | static_cast<uint8_t>(p[i]);
    h = (h ^ w) * k;
  }
  return h ^ (h >> 32);
}

// The same for a packed 64-bit content.
inline uint64_t key_hash(uint64_t key) {
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 32);
}

}  // namespace zdb::debuginfo
