#include "readers/text_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debuginfo/loadall.h"
#include "platform/file_read.h"

namespace zdb::readers {

namespace {

// A file that is there but does not read is a load's read error, not a missing file.
void note_unless_missing(const std::string& name, int e) {
  if (e != ENOENT && e != ENOTDIR) debuginfo::note_read_error(name, std::strerror(e));
}

template <class Bytes>
bool read_whole(const std::string& name, Bytes& bytes, std::string* error) {
  int e = 0;
  if (platform::read_whole_file(name, bytes, e)) return true;
  note_unless_missing(name, e);
  if (error) *error = std::strerror(e);
  return false;
}

}  // namespace

bool read_file_bytes(const std::string& name, std::vector<uint8_t>& bytes, std::string* error) {
  return read_whole(name, bytes, error);
}
bool read_file_bytes(const std::string& name, file_bytes& bytes, std::string* error) {
  return read_whole(name, bytes, error);
}

bool read_file_head(const std::string& name, std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    note_unless_missing(name, errno);
    return false;
  }
  bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      note_unless_missing(name, errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

bool TextLines::next(std::string_view& line) {
  if (pos_ >= size_) return false;
  const char* start = reinterpret_cast<const char*>(data_ + pos_);
  const void* lf = std::memchr(start, '\n', size_ - pos_);
  size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : size_ - pos_;
  pos_ += len + (lf ? 1 : 0);
  if (len > 0 && start[len - 1] == '\r') --len;
  line = std::string_view(start, len);
  return true;
}

}  // namespace zdb::readers
