#include "readers/line_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zdb::readers {

namespace {

constexpr size_t buffer_size = 64 * 1024;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next chunk of the file into buf: false at the end or on an error (then noted), as both streams fill.
bool read_chunk(int fd, void* buf, size_t size, size_t& pos, size_t& end, bool& at_eof, int& error) {
  pos = end = 0;
  if (fd < 0 || at_eof || error) return false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno ? errno : EIO;
      return false;
    }
    if (n == 0) {
      at_eof = true;
      return false;
    }
    end = size_t(n);
    return true;
  }
}

}  // namespace

bool LineStream::open(const std::string& name) {
  close();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  attach(fd);
  owned_ = true;
  return true;
}

void LineStream::attach(int fd) {
  close();
  fd_ = fd;
  owned_ = false;
  buffer_.resize(buffer_size);
  restart();
}

void LineStream::close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
  owned_ = false;
  std::vector<char>().swap(buffer_);
  std::string().swap(line_);
  pos_ = end_ = 0;
}

void LineStream::restart() {
  pos_ = end_ = 0;
  line_.clear();
  newlines_ = number_ = 0;
  cut_ = at_eof_ = false;
  error_ = 0;
}

bool LineStream::fill() { return read_chunk(fd_, buffer_.data(), buffer_.size(), pos_, end_, at_eof_, error_); }

bool LineStream::starts_with(std::string_view bytes) {
  if (pos_ == end_ && !fill()) return false;
  return end_ - pos_ >= bytes.size() && std::memcmp(buffer_.data() + pos_, bytes.data(), bytes.size()) == 0;
}

void LineStream::keep(const char* from, size_t n) {
  const size_t room = longest_line - line_.size();
  if (n > room) {
    cut_ = true;
    n = room;
  }
  line_.append(from, n);
}

bool LineStream::next(std::string_view& out) {
  line_.clear();
  cut_ = false;
  bool seen = false;  // the line holds more than blanks
  for (;;) {
    if (pos_ == end_ && !fill()) {
      // A line that a read error cut short is never given: it is not the line the file holds.
      if (!seen || error_) return false;
      ++newlines_;  // the last line need not end with a line feed
      break;
    }
    const char* p = buffer_.data() + pos_;
    const char* const e = buffer_.data() + end_;
    if (!seen) {
      // Blank lines go by here; the blanks that start a line are kept with it.
      const char* start = p;
      while (p < e && (blank(*p) || *p == '\n')) {
        if (*p == '\n') {
          ++newlines_;
          line_.clear();
          cut_ = false;
          start = p + 1;
        }
        ++p;
      }
      if (p == e) {
        keep(start, size_t(p - start));
        pos_ = end_;
        continue;
      }
      seen = true;
      p = start;
    }
    const void* lf = std::memchr(p, '\n', size_t(e - p));
    if (!lf) {
      keep(p, size_t(e - p));
      pos_ = end_;
      continue;
    }
    const char* nl = static_cast<const char*>(lf);
    pos_ = size_t(nl + 1 - buffer_.data());
    ++newlines_;
    if (line_.empty() && size_t(nl - p) <= longest_line) {
      // The whole line lies in the buffer: no copy.
      size_t n = size_t(nl - p);
      if (n > 0 && p[n - 1] == '\r') --n;
      number_ = newlines_;
      out = std::string_view(p, n);
      return true;
    }
    keep(p, size_t(nl - p));
    break;
  }
  if (!line_.empty() && line_.back() == '\r' && !cut_) line_.pop_back();
  number_ = newlines_;
  out = line_;
  return true;
}

bool ByteStream::open(const std::string& name) {
  close();
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    failed_ = true;
    return false;
  }
  buffer_.resize(buffer_size);
  return true;
}

void ByteStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::vector<uint8_t>().swap(buffer_);
  pos_ = end_ = 0;
  failed_ = at_eof_ = false;
  error_ = 0;
}

bool ByteStream::rewind() {
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  pos_ = end_ = 0;
  failed_ = at_eof_ = false;
  error_ = 0;
  return true;
}

bool ByteStream::fill() { return read_chunk(fd_, buffer_.data(), buffer_.size(), pos_, end_, at_eof_, error_); }

bool ByteStream::at_end() { return pos_ == end_ && !fill(); }

uint8_t ByteStream::u8() {
  if (failed_ || at_end()) {
    failed_ = true;
    return 0;
  }
  return buffer_[pos_++];
}

uint16_t ByteStream::u16() {
  const uint8_t hi = u8();
  const uint8_t lo = u8();
  return failed_ ? 0 : uint16_t(hi << 8 | lo);
}

bool ByteStream::bytes(uint8_t* into, size_t n) {
  for (size_t k = 0; k < n; ++k) into[k] = u8();
  return !failed_;
}

std::string ByteStream::cstr(size_t keep) {
  std::string s;
  while (!failed_) {
    if (pos_ == end_ && !fill()) {
      failed_ = true;
      break;
    }
    const uint8_t* p = buffer_.data() + pos_;
    const size_t avail = end_ - pos_;
    const void* nul = std::memchr(p, 0, avail);
    const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : avail;
    if (s.size() < keep) s.append(reinterpret_cast<const char*>(p), std::min(n, keep - s.size()));
    pos_ += n;
    if (nul) {
      ++pos_;
      break;
    }
  }
  return s;
}

}  // namespace zdb::readers
