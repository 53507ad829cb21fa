// Record storage. Records of one kind live in blocks that never move and are released as a whole:
// a record costs no allocation of its own, and its address stays valid until the arena is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zdb::debuginfo {

// What the allocator takes for a block of n bytes: its header, rounded to 16 bytes, at least 32.
constexpr size_t heap_block_bytes(size_t n) { return n ? std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}) : 0; }

template <class T, size_t BlockSize = 1024>
class record_arena {
 public:
  record_arena() = default;
  record_arena(record_arena&&) noexcept = default;
  record_arena& operator=(record_arena&&) noexcept = default;

  // A default-constructed record at the end.
  T& emplace_back() {
    if (blocks_.empty() || used_ == BlockSize) {
      blocks_.push_back(std::make_unique<T[]>(BlockSize));
      used_ = 0;
    }
    return blocks_.back()[used_++];
  }
  T& back() { return blocks_.back()[used_ - 1]; }
  bool empty() const { return blocks_.empty(); }
  size_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * BlockSize + used_; }
  // Every record in the order of creation.
  template <class F>
  void for_each(F&& f) {
    for (size_t b = 0; b < blocks_.size(); ++b)
      for (size_t i = 0, n = b + 1 == blocks_.size() ? used_ : BlockSize; i < n; ++i) f(blocks_[b][i]);
  }
  void clear() {
    std::vector<std::unique_ptr<T[]>>().swap(blocks_);
    used_ = 0;
  }
  // Heap bytes of the blocks and their table.
  size_t held_bytes() const { return heap_block_bytes(blocks_.capacity() * sizeof(void*)) + blocks_.size() * heap_block_bytes(BlockSize * sizeof(T)); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = 0;
};

// Small byte blocks (object record data) packed into large blocks that are released as a whole.
class byte_arena {
 public:
  static constexpr size_t block_size = size_t{1} << 16;
  // n bytes (at most block_size) that stay put until clear().
  uint8_t* take(size_t n) {
    if (blocks_.empty() || block_size - used_ < n) {
      blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(block_size));
      used_ = 0;
    }
    uint8_t* p = blocks_.back().get() + used_;
    used_ += n;
    return p;
  }
  void clear() {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(blocks_);
    used_ = 0;
  }
  size_t held_bytes() const { return heap_block_bytes(blocks_.capacity() * sizeof(void*)) + blocks_.size() * heap_block_bytes(block_size); }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t used_ = 0;
};

// ---- Records referred to by 32-bit references ----
// The records that other records point at by the hundred thousand (lines, symbols, address records,
// names, symbol details) live in chunks of one address range reserved once per program. A reference
// is the record's offset in that range in 4-byte steps: half the size of a pointer, and turned back
// into one with a shift and an add. Both cores' stores share the range.
inline constexpr size_t record_chunk_size = size_t{1} << 18;        // 256 KiB
inline constexpr size_t record_range_size = size_t{1} << 34;        // what 32-bit references reach
inline constexpr size_t record_chunk_count = record_range_size / record_chunk_size;

struct record_chunk_table {
  char* range = nullptr;  // reserved at the first chunk; never moves
  size_t chunk_limit = 0;  // chunks the reservation holds
  uint32_t free_chunks[record_chunk_count] = {};  // chunk numbers given back
  uint32_t free_count = 0;
  uint32_t next_chunk = 0;
  std::mutex lock;  // chunks are taken and given back rarely; references need no lock
};
// Stores release their chunks in their own destructors at exit: the table must outlive them.
static_assert(std::is_trivially_destructible_v<record_chunk_table>);
extern record_chunk_table record_chunks;

// A fresh zero-filled chunk; std::bad_alloc when memory or address space runs out.
char* allocate_record_chunk();
void release_record_chunk(char* chunk);

// Chunk 0 starts with a header, so no record has reference 0: that is nil.
inline uint32_t record_ref_of(const void* p) noexcept {
  return p ? static_cast<uint32_t>((reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(record_chunks.range)) >> 2)
           : 0;
}
inline void* record_at(uint32_t ref) noexcept { return ref ? record_chunks.range + (size_t{ref} << 2) : nullptr; }

// A reference to a record of a compact_arena. Reads and assigns like the pointer it replaces.
template <class T>
class record_ref {
 public:
  constexpr record_ref() noexcept = default;
  record_ref(T* p) noexcept : ref_(record_ref_of(p)) {}
  operator T*() const noexcept { return static_cast<T*>(record_at(ref_)); }
  T* get() const noexcept { return *this; }
  T* operator->() const noexcept { return *this; }
  T& operator*() const noexcept { return *get(); }
  uint32_t value() const noexcept { return ref_; }
  static record_ref from_value(uint32_t ref) noexcept {
    record_ref r;
    r.ref_ = ref;
    return r;
  }

 private:
  uint32_t ref_ = 0;
};

// Records in chunks of record_chunk_size, referable by record_ref.
template <class T>
class compact_arena {
  static_assert(alignof(T) % 4 == 0 && alignof(T) <= 64, "references count in 4-byte steps");
  static constexpr size_t first = 64;  // nothing at a chunk's start: reference 0 stays nil
  static constexpr size_t per_chunk = (record_chunk_size - first) / sizeof(T);

 public:
  compact_arena() = default;
  compact_arena(compact_arena&& other) noexcept { take(other); }
  compact_arena& operator=(compact_arena&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~compact_arena() { clear(); }

  // A record at the end: default-constructed, or built from its fields in order.
  template <class... Fields>
  T& emplace_back(Fields&&... fields) {
    if (next_ == end_) {
      chunks_.reserve(chunks_.size() + 1);
      chunks_.push_back(allocate_record_chunk());
      next_ = chunks_.back() + first;
      end_ = next_ + per_chunk * sizeof(T);
    }
    T* r = sizeof...(Fields) ? ::new (next_) T{std::forward<Fields>(fields)...} : ::new (next_) T();
    next_ += sizeof(T);
    return *r;
  }
  T& back() { return *std::launder(reinterpret_cast<T*>(next_ - sizeof(T))); }
  bool empty() const { return chunks_.empty(); }
  size_t size() const { return chunks_.empty() ? 0 : (chunks_.size() - 1) * per_chunk + used_in_last(); }
  // Every record in the order of creation.
  template <class F>
  void for_each(F&& f) {
    for (size_t c = 0; c < chunks_.size(); ++c)
      for (size_t i = 0, n = c + 1 == chunks_.size() ? used_in_last() : per_chunk; i < n; ++i) f(at(c, i));
  }
  // The chunks and their table.
  size_t held_bytes() const { return chunks_.size() * record_chunk_size + heap_block_bytes(chunks_.capacity() * sizeof(char*)); }
  void clear() noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) for_each([](T& r) { r.~T(); });
    for (char* c : chunks_) release_record_chunk(c);
    std::vector<char*>().swap(chunks_);
    next_ = end_ = nullptr;
  }

 private:
  T& at(size_t chunk, size_t i) { return *std::launder(reinterpret_cast<T*>(chunks_[chunk] + first + i * sizeof(T))); }
  size_t used_in_last() const { return static_cast<size_t>(next_ - (chunks_.back() + first)) / sizeof(T); }
  void take(compact_arena& other) noexcept {
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
  }
  std::vector<char*> chunks_;
  char* next_ = nullptr;  // where the next record goes
  char* end_ = nullptr;   // end of the last chunk's room
};

// ---- Lists kept inside stored records ----
// The lists of a stored type detail block and the nodes of the store's name map take their bytes
// from the store's own record chunks while the store builds them, so releasing the store frees
// them with its chunks instead of one by one. Everywhere else the same lists use the heap.
class list_bytes {
 public:
  static constexpr size_t first = 64;  // chunk start left empty, as in compact_arena
  static constexpr size_t largest = size_t{1} << 16;  // longer lists go to the heap
  list_bytes() = default;
  list_bytes(list_bytes&& other) noexcept { take(other); }
  list_bytes& operator=(list_bytes&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~list_bytes() { clear(); }

  // n bytes (at most `largest`) aligned to `align` (at most 64), until clear().
  void* take(size_t n, size_t align) {
    uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~uintptr_t{align - 1};
    if (!next_ || at + n > reinterpret_cast<uintptr_t>(end_)) {
      chunks_.reserve(chunks_.size() + 1);
      chunks_.push_back(allocate_record_chunk());
      next_ = chunks_.back() + first;
      end_ = chunks_.back() + record_chunk_size;
      at = reinterpret_cast<uintptr_t>(next_);
    }
    next_ = reinterpret_cast<char*>(at + n);
    return reinterpret_cast<void*>(at);
  }
  void clear() noexcept {
    for (char* c : chunks_) release_record_chunk(c);
    std::vector<char*>().swap(chunks_);
    next_ = end_ = nullptr;
  }
  size_t held_bytes() const { return chunks_.size() * record_chunk_size + heap_block_bytes(chunks_.capacity() * sizeof(char*)); }

 private:
  void take(list_bytes& other) noexcept {
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
  }
  std::vector<char*> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Where store_allocator takes bytes on this thread: nil for the heap.
inline thread_local list_bytes* list_target = nullptr;

// Sets list_target for the life of the scope.
class list_target_scope {
 public:
  explicit list_target_scope(list_bytes& bytes) noexcept : saved_(std::exchange(list_target, &bytes)) {}
  ~list_target_scope() { list_target = saved_; }
  list_target_scope(const list_target_scope&) = delete;
  list_target_scope& operator=(const list_target_scope&) = delete;

 private:
  list_bytes* saved_;
};

inline bool in_record_range(const void* p) noexcept {
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto base = reinterpret_cast<uintptr_t>(record_chunks.range);
  return a - base < record_chunks.chunk_limit * record_chunk_size;
}

// Stateless: a list's bytes are the store's when they lie in the record chunks, and are then
// released with them; any other bytes are the heap's.
template <class T>
struct store_allocator {
  using value_type = T;
  store_allocator() noexcept = default;
  template <class U>
  store_allocator(const store_allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (list_bytes* b = list_target; b && n <= list_bytes::largest / sizeof(T) && alignof(T) <= 64)
      return static_cast<T*>(b->take(n * sizeof(T), alignof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (!in_record_range(p)) std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  friend bool operator==(const store_allocator&, const store_allocator<U>&) noexcept {
    return true;
  }
};

// A list kept in a stored record, set whole and then only read: one pointer in the record, its count
// in front of its elements. A type detail block holds nine of them, most empty, so a vector's three
// pointers each cost more than the lists' contents. Its bytes come from where store_allocator takes
// them, and go back the same way.
template <class T>
class store_list {
  static_assert(alignof(T) <= 8, "the count in front keeps elements aligned to 8 bytes at most");
  static constexpr size_t head = 8;

 public:
  using value_type = T;
  using size_type = size_t;
  using const_iterator = const T*;
  using iterator = const T*;

  store_list() noexcept = default;
  template <class It>
  store_list(It first, It last) {
    assign(first, last);
  }
  store_list(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  // A copy of another kind of list (a reader's vector).
  template <class R>
  explicit store_list(const R& range) {
    assign(std::begin(range), std::end(range));
  }
  store_list(const store_list& other) { assign(other.begin(), other.end()); }
  store_list(store_list&& other) noexcept : items_(std::exchange(other.items_, nullptr)) {}
  store_list& operator=(const store_list& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  store_list& operator=(store_list&& other) noexcept {
    if (this != &other) {
      release();
      items_ = std::exchange(other.items_, nullptr);
    }
    return *this;
  }
  store_list& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }
  ~store_list() { release(); }

  // The list becomes a copy of [first, last), each element converted to T.
  template <class It>
  void assign(It first, It last) {
    const auto n = static_cast<size_t>(std::distance(first, last));
    release();
    if (n == 0) return;
    if (n > UINT32_MAX) throw std::bad_alloc();
    char* block = reinterpret_cast<char*>(store_allocator<uint64_t>().allocate((head + n * sizeof(T) + 7) / 8));
    *reinterpret_cast<uint32_t*>(block) = static_cast<uint32_t>(n);
    T* to = reinterpret_cast<T*>(block + head);
    size_t made = 0;
    try {
      for (; first != last; ++first, ++made) ::new (to + made) T(*first);
    } catch (...) {
      for (size_t i = 0; i < made; ++i) to[i].~T();
      free_block(block, n);
      throw;
    }
    items_ = to;
  }
  void clear() noexcept { release(); }
  // The other list's elements without a copy where that is safe: its block is the store's (released
  // with the store's chunks, never one by one) and holds nothing to destroy. Else a copy.
  void share(const store_list& other) {
    if (&other == this) return;
    if constexpr (std::is_trivially_destructible_v<T>) {
      if (other.items_ && in_record_range(other.block())) {
        release();
        items_ = other.items_;
        return;
      }
    }
    assign(other.begin(), other.end());
  }

  size_t size() const noexcept { return items_ ? *reinterpret_cast<const uint32_t*>(block()) : 0; }
  bool empty() const noexcept { return !items_; }
  const T* data() const noexcept { return items_; }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + size(); }
  const T& operator[](size_t i) const noexcept { return items_[i]; }
  const T& front() const noexcept { return items_[0]; }
  const T& back() const noexcept { return items_[size() - 1]; }
  operator std::span<const T>() const noexcept { return {items_, size()}; }
  // The block the list's bytes are in (its count first), or nil for an empty list.
  const void* held_block() const noexcept { return items_ ? block() : nullptr; }

  friend bool operator==(const store_list& a, const store_list& b) noexcept(noexcept(T() == T())) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  const char* block() const noexcept { return reinterpret_cast<const char*>(items_) - head; }
  static void free_block(char* block, size_t n) noexcept {
    store_allocator<uint64_t>().deallocate(reinterpret_cast<uint64_t*>(block), (head + n * sizeof(T) + 7) / 8);
  }
  void release() noexcept {
    if (!items_) return;
    const size_t n = size();
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (size_t i = 0; i < n; ++i) items_[i].~T();
    free_block(const_cast<char*>(block()), n);
    items_ = nullptr;
  }
  T* items_ = nullptr;
};

// A stored list equals a plain one with the same elements.
template <class T, class U>
bool operator==(const store_list<T>& a, const std::vector<U>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const U& y) { return x == y; });
}

}  // namespace zdb::debuginfo
