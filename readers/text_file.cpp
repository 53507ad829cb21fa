#include "readers/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readers/session_reads.h"
#include "platform/file_read.h"

namespace zdb::readers {

namespace {

// A file that is there but does not read is a load's read error, not a missing file.
void note_unless_missing(const std::string& name, int e) {
  if (e != ENOENT && e != ENOTDIR) note_read_failure(name, std::strerror(e));
}

template <class Bytes>
bool read_whole(const std::string& name, Bytes& bytes, std::string* error) {
  int e = 0;
  if (platform::read_whole_file(name, bytes, e)) return true;
  note_unless_missing(name, e);
  if (error) *error = std::strerror(e);
  return false;
}

// Reads exactly [at, at + n) of the file; false on an error or an early end.
bool read_at(int fd, uint64_t at, uint8_t* into, size_t n) {
  if (::lseek(fd, off_t(at), SEEK_SET) != off_t(at)) return false;
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, into + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

struct elf_fields {
  const uint8_t* p;
  bool big;
  uint32_t u32(size_t at) const {
    return big ? uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3]
               : uint32_t(p[at + 3]) << 24 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 1]) << 8 | p[at];
  }
  uint16_t u16(size_t at) const { return big ? uint16_t(p[at] << 8 | p[at + 1]) : uint16_t(p[at + 1] << 8 | p[at]); }
};

// How much of a 32-bit ELF file its headers name: its header, both header tables, every segment's
// file bytes and every section that takes file space, each cut at the file's end (the reader then
// says what is missing). 0 when the file is not such an ELF file, or a table cannot be read.
uint64_t elf_extent(int fd, uint64_t size) {
  uint8_t h[52];
  if (size < sizeof h || !read_at(fd, 0, h, sizeof h)) return 0;
  if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 1 || (h[5] != 1 && h[5] != 2)) return 0;
  const elf_fields f{h, h[5] == 2};
  const uint64_t phoff = f.u32(28), shoff = f.u32(32);
  const uint16_t phsize = f.u16(42), phnum = f.u16(44), shsize = f.u16(46), shnum = f.u16(48);
  uint64_t extent = sizeof h;
  const auto cover = [&](uint64_t first, uint64_t count) { extent = std::max(extent, std::min(size, first + count)); };
  cover(phoff, uint64_t(phsize) * phnum);
  cover(shoff, uint64_t(shsize) * shnum);
  // The tables themselves are small (at most 65535 entries of at most 65535 bytes, and inside the file).
  const auto table = [&](uint64_t off, uint16_t entry, uint16_t count, size_t need, auto each) {
    if (entry < need || count == 0 || off >= size) return true;
    const uint64_t bytes = std::min<uint64_t>(uint64_t(entry) * count, size - off);
    std::vector<uint8_t> t(bytes);
    if (!read_at(fd, off, t.data(), t.size())) return false;
    for (uint64_t k = 0; k + need <= t.size(); k += entry) each(elf_fields{t.data() + k, f.big});
    return true;
  };
  if (!table(phoff, phsize, phnum, 32, [&](const elf_fields& e) { cover(e.u32(4), e.u32(16)); })) return 0;
  if (!table(shoff, shsize, shnum, 40, [&](const elf_fields& e) {
        if (e.u32(4) != 8) cover(e.u32(16), e.u32(20));  // SHT_NOBITS takes no file space
      }))
    return 0;
  return extent;
}

template <class Bytes>
bool read_object(const std::string& name, Bytes& bytes, std::string* error) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    note_unless_missing(name, errno);
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const uint64_t extent = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? elf_extent(fd, uint64_t(st.st_size)) : 0;
  if (extent == 0) {
    ::close(fd);
    return read_whole(name, bytes, error);
  }
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    Bytes().swap(bytes);
    note_read_failure(name, why);
    if (error) *error = why;
    return false;
  };
  try {
    bytes.resize(size_t(extent));
  } catch (const std::bad_alloc&) {
    return fail("its headers name " + std::to_string(extent) + " bytes, more than memory holds");
  } catch (const std::length_error&) {
    return fail("its headers name " + std::to_string(extent) + " bytes, more than memory holds");
  }
  if (!read_at(fd, 0, bytes.data(), bytes.size())) return fail(errno ? std::strerror(errno) : "read error");
  ::close(fd);
  return true;
}

}  // namespace

bool read_object_file_bytes(const std::string& name, std::vector<uint8_t>& bytes, std::string* error) {
  return read_object(name, bytes, error);
}
bool read_object_file_bytes(const std::string& name, file_bytes& bytes, std::string* error) {
  return read_object(name, bytes, error);
}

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
