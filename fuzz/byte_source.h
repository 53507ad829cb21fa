// Draws choices from a fuzz input for the structured harnesses: every input, even an empty one, builds a
// well-formed whole, and the bytes only steer which one. Past the end every draw is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zdb::fuzz {

class byte_source {
 public:
  byte_source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
  bool flag() { return u8() & 1; }
  // A number below n (0 when n is 0); one byte when n fits in one, else four.
  uint32_t below(uint32_t n) {
    if (n == 0) return 0;
    return (n <= 256 ? u8() : u32()) % n;
  }
  // True about once in `one_in` draws (never for a run of zeros).
  bool rarely(unsigned one_in = 16) { return below(one_in) == one_in - 1; }
  template <typename T>
  T pick(std::initializer_list<T> choices) {
    return choices.begin()[below(uint32_t(choices.size()))];
  }
  template <typename T>
  const T& pick(const std::vector<T>& choices) {
    return choices[below(uint32_t(choices.size()))];
  }
  std::vector<uint8_t> bytes(size_t max) {
    std::vector<uint8_t> out(below(uint32_t(max) + 1));
    for (uint8_t& b : out) b = u8();
    return out;
  }
  std::string text(size_t max, const char* alphabet) {
    std::string s;
    const size_t n = below(uint32_t(max) + 1);
    const size_t k = std::char_traits<char>::length(alphabet);
    for (size_t i = 0; i < n; ++i) s += alphabet[below(uint32_t(k))];
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Big-endian and LEB128 writers for the generators.
struct byte_sink {
  std::vector<uint8_t> out;
  void u8(uint32_t v) { out.push_back(uint8_t(v)); }
  void u16(uint32_t v) { u8(v >> 8), u8(v); }
  void u32(uint32_t v) { u16(v >> 16), u16(v); }
  void uleb(uint64_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      u8(v ? b | 0x80 : b);
    } while (v);
  }
  void sleb(int64_t v) {
    for (;;) {
      uint8_t b = v & 0x7F;
      v >>= 7;
      const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
      u8(done ? b : b | 0x80);
      if (done) return;
    }
  }
  void cstr(const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  void append(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
  size_t size() const { return out.size(); }
  void patch32(size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 24), out[at + 1] = uint8_t(v >> 16), out[at + 2] = uint8_t(v >> 8), out[at + 3] = uint8_t(v);
  }
};

}  // namespace zdb::fuzz
