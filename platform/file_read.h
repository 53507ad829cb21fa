#pragma once
// The one whole-file read: one read of the size the file has (and a short one that finds its end); a
// file without a size (a pipe) is read to its end. A failed read is an error with its reason, never a
// shorter file. A file past the caller's cap fails with EFBIG before it is read (or as it grows past it),
// so a damaged or hostile file costs neither minutes nor gigabytes. Bytes is any contiguous container of
// bytes (std::vector<uint8_t>, std::string, ...).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zdb::platform {

// True with the whole file in bytes; false with errno's value in error and bytes empty.
template <class Bytes>
bool read_whole_file(const std::string& name, Bytes& bytes, int& error,
                     size_t largest = std::numeric_limits<size_t>::max()) {
  Bytes().swap(bytes);
  const auto fail = [&](int e) {
    error = e;
    Bytes().swap(bytes);
    return false;
  };
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (sized && uint64_t(st.st_size) > largest) {
    ::close(fd);
    return fail(EFBIG);
  }
  bytes.resize(sized ? size_t(st.st_size) : 0);
  size_t got = 0;
  for (;;) {
    uint8_t tail[4096];
    const bool full = got == bytes.size();
    const ssize_t n = full ? ::read(fd, tail, sizeof tail) : ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    if (full) bytes.insert(bytes.end(), tail, tail + n);  // the file grew, or has no size
    got += size_t(n);
    if (got > largest) {
      ::close(fd);
      return fail(EFBIG);
    }
  }
  ::close(fd);
  bytes.resize(got);
  error = 0;
  return true;
}

}  // namespace zdb::platform
