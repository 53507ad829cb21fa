/*
 * Reads a script through a raw file descriptor into a 64 KB buffer, which peek refills only once
 * each byte in it has been taken. get steps past the byte peek shows, and read_line uses peek to
 * join a CR with a following LF. End of file and a read error both give -1 and stay set until
 * close, which open calls first.
 */
#include "programmer/script_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "programmer/run_state.h"

namespace zdb::programmer {

bool ScriptReader::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void ScriptReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = len_ = 0;
  eof_ = false;
  error_ = 0;
  line_number_ = 0;
}

std::string ScriptReader::error_text() const { return std::strerror(error_); }

int ScriptReader::peek() {
  if (pos_ == len_) {
    if (eof_ || error_ || fd_ < 0) return -1;
    ssize_t n = 0;
    do n = ::read(fd_, buf_.data(), buf_.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = errno ? errno : EIO;
      return -1;
    }
    len_ = static_cast<size_t>(n);
    pos_ = 0;
    if (len_ == 0) {
      eof_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buf_[pos_]);
}

int ScriptReader::get() {
  int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

bool ScriptReader::read_line(std::string& line) {
  line.clear();
  int c = get();
  if (c < 0) return false;
  for (; c >= 0; c = get()) {
    if (c == '\n') break;
    if (c == '\r') {
      if (peek() == '\n') get();
      break;
    }
    // Bytes past script_line_max are dropped, but the line is still read to its end.
    if (line.size() < script_line_max) line += static_cast<char>(c);
  }
  if (error_) return false;
  ++line_number_;
  return true;
}

}  // namespace zdb::programmer
