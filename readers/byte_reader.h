#pragma once
// The one way untrusted bytes are read: big-endian numbers, LEB128 and strings from a bounded window.
// Every read past the window sets a sticky error and yields 0, so callers test `ok()` once per record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pages.h"

namespace zdb::readers {

// Blocks of a large page or more (a file read whole, a load's tables filled once from their start) come
// straight from the system in large pages: filling one costs a fault per 2 MiB instead of one per page.
template <class T>
struct large_block_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = large_block_allocator<U>;
  };
  large_block_allocator() noexcept = default;
  template <class U>
  large_block_allocator(const large_block_allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= platform::large_page_size)
      return static_cast<T*>(platform::allocate_fill_buffer(n * sizeof(T)));
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= platform::large_page_size) return platform::free_fill_buffer(p, n * sizeof(T));
    std::allocator<T>::deallocate(p, n);
  }
};
// Leaves a new element uninitialised: a buffer about to be filled by a read is not zero-filled first.
template <class T>
struct uninitialised_allocator : large_block_allocator<T> {
  template <class U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  uninitialised_allocator() noexcept = default;
  template <class U>
  uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// A file's bytes as read; built from a plain byte list as well.
struct file_bytes : std::vector<uint8_t, uninitialised_allocator<uint8_t>> {
  using base = std::vector<uint8_t, uninitialised_allocator<uint8_t>>;
  using base::base;
  file_bytes() = default;
  file_bytes(const std::vector<uint8_t>& bytes) : base(bytes.begin(), bytes.end()) {}
};

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), begin_(0), end_(size), pos_(0) {}

  // A reader over [begin, end) of the same bytes; an empty, failed reader when the range is outside.
  ByteReader window(uint64_t begin, uint64_t end) const;

  bool ok() const { return !failed_; }
  size_t pos() const { return pos_; }
  size_t begin() const { return begin_; }
  size_t end() const { return end_; }
  size_t remaining() const { return pos_ < end_ ? end_ - pos_ : 0; }
  bool at_end() const { return pos_ >= end_; }
  bool has(uint64_t count) const { return !failed_ && count <= remaining(); }
  // The byte at the position (valid while the reader is not at its end).
  const uint8_t* cursor() const { return data_ + pos_; }
  // The window's bytes [begin, end).
  const uint8_t* window_data() const { return data_ ? data_ + begin_ : nullptr; }
  size_t window_size() const { return end_ - begin_; }

  // Moves to an absolute position inside the window (end included); outside fails.
  bool seek(uint64_t position);

  uint8_t u8() {
    if (!has(1)) return fail_u8();
    return data_[pos_++];
  }
  uint16_t u16() { return static_cast<uint16_t>(sized(2)); }
  uint32_t u32() { return static_cast<uint32_t>(sized(4)); }
  // An unsigned number of `size` bytes (1, 2, 4 or 8; other sizes fail), big-endian.
  uint64_t sized(unsigned size) {
    if ((size != 1 && size != 2 && size != 4 && size != 8) || !has(size)) return fail_sized();
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += size;
    return v;
  }
  // LEB128 numbers keep their low 32 bits; the signed form is sign-extended from its last byte.
  // `count` receives the number of bytes taken. An unterminated number fails.
  uint32_t uleb(unsigned* count = nullptr) {
    if (!failed_ && pos_ < end_ && data_[pos_] < 0x80) {  // one byte: most numbers
      if (count) *count = 1;
      return data_[pos_++];
    }
    return uleb_slow(count);
  }
  int32_t sleb(unsigned* count = nullptr);
  // Characters up to NUL (consumed, not kept); keeps at most `keep` characters. No NUL before the end fails.
  std::string cstr(size_t keep = 255);
  // The same as a view of the bytes: valid while they are.
  std::string_view cstr_view(size_t keep = 255);
  // A pointer to `count` bytes at the position, then skips them; nullptr (and failure) when they are not there.
  const uint8_t* bytes(uint64_t count) {
    if (!has(count)) return fail_bytes();
    const uint8_t* p = data_ + pos_;
    pos_ += static_cast<size_t>(count);
    return p;
  }

 private:
  uint8_t fail_u8();
  const uint8_t* fail_bytes() {
    failed_ = true;
    return nullptr;
  }
  uint64_t fail_sized();
  uint32_t uleb_slow(unsigned* count);
  template <class T>
  T leb(bool (*decode)(const uint8_t*, size_t, size_t&, T&), unsigned* count);
  const uint8_t* data_ = nullptr;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

// LEB128 over a plain byte range, for expression operands already in memory. `pos` advances;
// false when the number runs past `size`.
bool decode_uleb(const uint8_t* data, size_t size, size_t& pos, uint32_t& value);
bool decode_sleb(const uint8_t* data, size_t size, size_t& pos, int32_t& value);

}  // namespace zdb::readers
