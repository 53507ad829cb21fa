/*
 * Holds the out-of-line parts of the bounded big-endian reader: sub-windows, seeking, the failure
 * paths, LEB128 and NUL-terminated strings. Every read first checks the sticky failed_ flag and
 * sets it on an overrun, so reads after a failure yield zeros and the cursor never passes end_.
 * The reader's leb template and the free decode_uleb and decode_sleb all decode through
 * leb_groups.
 */
#include "readers/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace zdb::readers {

ByteReader ByteReader::window(uint64_t begin, uint64_t end) const {
  ByteReader r;
  r.data_ = data_;
  // The new range must lie inside this window. The failed result keeps the data pointer but has
  // begin and end of 0, so every read from it fails.
  if (failed_ || begin > end || begin < begin_ || end > end_) {
    r.failed_ = true;
    return r;
  }
  r.begin_ = static_cast<size_t>(begin);
  r.end_ = static_cast<size_t>(end);
  r.pos_ = r.begin_;
  return r;
}

bool ByteReader::seek(uint64_t position) {
  if (failed_ || position < begin_ || position > end_) {
    failed_ = true;
    return false;
  }
  pos_ = static_cast<size_t>(position);
  return true;
}

uint8_t ByteReader::fail_u8() {
  failed_ = true;
  return 0;
}

uint64_t ByteReader::fail_sized() {
  failed_ = true;
  return 0;
}

// Both LEB128 forms: decode at the cursor, count the bytes, make a failure sticky.
template <class T>
T ByteReader::leb(bool (*decode)(const uint8_t*, size_t, size_t&, T&), unsigned* count) {
  size_t p = pos_;
  T v = 0;
  // The decoder moves only the copy p, so a cut-off number leaves pos_ where it was.
  if (failed_ || !decode(data_, end_, p, v)) {
    failed_ = true;
    if (count) *count = 0;
    return 0;
  }
  if (count) *count = static_cast<unsigned>(p - pos_);
  pos_ = p;
  return v;
}

uint32_t ByteReader::uleb_slow(unsigned* count) { return leb<uint32_t>(decode_uleb, count); }
int32_t ByteReader::sleb(unsigned* count) { return leb<int32_t>(decode_sleb, count); }

std::string ByteReader::cstr(size_t keep) {
  std::string s;
  while (true) {
    if (!has(1)) {
      failed_ = true;
      return s;
    }
    uint8_t c = data_[pos_++];
    if (c == 0) return s;
    // Characters past keep are read and dropped, so the cursor still ends just after the NUL.
    if (s.size() < keep) s.push_back(static_cast<char>(c));
  }
}

std::string_view ByteReader::cstr_view(size_t keep) {
  const size_t start = pos_;
  if (failed_ || pos_ >= end_) {
    failed_ = true;
    return {};
  }
  const void* nul = std::memchr(data_ + pos_, 0, end_ - pos_);
  // Without a NUL the view runs to the window's end and the reader fails. For example, "abc" with
  // no NUL and keep 2 gives "ab" with pos_ at end_.
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data_ + pos_)) : end_ - pos_;
  pos_ += length;
  if (nul) ++pos_;
  else failed_ = true;
  return {reinterpret_cast<const char*>(data_ + start), std::min(length, keep)};
}

namespace {
// The 7-bit groups up to the last byte (high bit clear); bits past 32 are dropped. False when cut off.
bool leb_groups(const uint8_t* data, size_t size, size_t& pos, uint32_t& v, unsigned& shift, uint8_t& last) {
  v = 0;
  shift = 0;
  while (pos < size) {
    last = data[pos++];
    // Groups past bit 32 are consumed but dropped. For example, 0xE5 0x8E 0x26 gives 0x65 + (0x0E
    // << 7) + (0x26 << 14) = 624485.
    if (shift < 32) v |= static_cast<uint32_t>(last & 0x7F) << shift;
    shift += 7;
    if (last < 0x80) return true;
  }
  return false;
}
}  // namespace

bool decode_uleb(const uint8_t* data, size_t size, size_t& pos, uint32_t& value) {
  uint32_t v;
  unsigned shift;
  uint8_t last;
  if (!leb_groups(data, size, pos, v, shift, last)) return false;
  value = v;
  return true;
}

bool decode_sleb(const uint8_t* data, size_t size, size_t& pos, int32_t& value) {
  uint32_t v;
  unsigned shift;
  uint8_t last;
  if (!leb_groups(data, size, pos, v, shift, last)) return false;
  // Bit 6 of the last byte is the sign; the shift < 32 test keeps the shift defined. For example,
  // the single byte 0x7F gives shift 7 and v = 0x7F | ~0 << 7, which is -1.
  if ((last & 0x40) && shift < 32) v |= ~0u << shift;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace zdb::readers
