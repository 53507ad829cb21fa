#include "sim/flash_file.h"

#include "sim/flash_ctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zdb::sim {
namespace {

const char* flash_path() {
  const char* p = std::getenv("ZDB_SIM_FLASH");
  return p && *p ? p : nullptr;
}

// The file share_flash_with_child_programs made; once the process ends it is removed and not written.
struct shared_flash_file {
  std::string path;
  bool ended = false;
};
shared_flash_file& shared_file() {
  static auto* f = new shared_flash_file;  // never destroyed: cables close in static destructors too
  return *f;
}

// What this process last wrote to or read from the file, per board: a closing that would write the
// same bytes over the same file (neither changed since) writes nothing.
struct file_mark {
  uint64_t hash = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};
std::map<const Board*, file_mark>& marks() {
  static auto* m = new std::map<const Board*, file_mark>;  // never destroyed, as shared_file()
  return *m;
}

uint64_t bytes_hash(const uint8_t* bytes, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

bool mark_of(const std::string& path, uint64_t hash, file_mark& m) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  m = {hash, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

void remember(const Board& b, const std::string& path, const uint8_t* bytes, size_t n) {
  file_mark m;
  if (mark_of(path, bytes_hash(bytes, n), m))
    marks()[&b] = m;
  else
    marks().erase(&b);
}

bool unchanged(const Board& b, const std::string& path, const uint8_t* bytes, size_t n) {
  const auto it = marks().find(&b);
  file_mark now;
  if (it == marks().end() || !mark_of(path, bytes_hash(bytes, n), now)) return false;
  const file_mark& was = it->second;
  return now.hash == was.hash && now.device == was.device && now.inode == was.inode && now.size == was.size &&
         now.modified.tv_sec == was.modified.tv_sec && now.modified.tv_nsec == was.modified.tv_nsec;
}

bool save_bytes(const Board& b, const std::string& path, const uint8_t* bytes, uint32_t size, std::string& error) {
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const int werr = done == size ? 0 : errno ? errno : EIO;
  ::fchmod(fd, 0644);
  const bool synced = werr == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(tmp.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(werr ? werr : errno);
    ::unlink(tmp.c_str());
    marks().erase(&b);
    return false;
  }
  remember(b, path, bytes, size);
  return true;
}

// The array, unless it and the file are as this process last left them both (then writing it again
// would change nothing).
bool save_if_changed(const Board& b, const std::string& path, std::string& error) {
  const uint32_t size = b.device().flash_size;
  const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  b.peek_bytes(0, bytes.get(), size);
  return unchanged(b, path, bytes.get(), size) || save_bytes(b, path, bytes.get(), size, error);
}

}  // namespace

bool load_flash_image(Board& b, const std::string& path, std::string& error) {
  const uint32_t size = b.device().flash_size;
  const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const size_t got = std::fread(bytes.get(), 1, size, f);
  const bool bad = std::ferror(f);
  const bool longer = !bad && got == size && std::fgetc(f) != EOF;
  std::fclose(f);
  if (bad || longer) {
    error = path +
            (bad ? ": read error" : ": longer than the " + std::to_string(size) + "-byte flash of " + b.device().name);
    return false;
  }
  std::fill(bytes.get() + got, bytes.get() + size, uint8_t(0xFF));  // past a shorter file's end: erased
  b.load_bytes(0, bytes.get(), size);
  if (b.flash) b.flash->array_loaded();
  if (got == size)
    remember(b, path, bytes.get(), size);  // a shorter file is written whole at the close
  else
    marks().erase(&b);
  return true;
}

bool save_flash_image(const Board& b, const std::string& path, std::string& error) {
  const uint32_t size = b.device().flash_size;
  const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  b.peek_bytes(0, bytes.get(), size);
  return save_bytes(b, path, bytes.get(), size, error);
}

bool flash_file_opened(Board& b) {
  const char* path = flash_path();
  if (!path) return true;
  if (b.flash_file_users++ > 0) return true; // another cable has it open: the array is current
  std::string error;
  const bool ok = std::filesystem::exists(path) ? load_flash_image(b, path, error) : save_flash_image(b, path, error);
  if (!ok) {
    --b.flash_file_users;
    std::fprintf(stderr, "ZDB_SIM_FLASH: %s\n", error.c_str());
  }
  return ok;
}

void flash_file_flush(const Board& b) {
  const char* path = flash_path();
  if (!path || b.flash_file_users == 0) return;
  std::string error;
  if (!save_flash_image(b, path, error)) std::fprintf(stderr, "ZDB_SIM_FLASH: %s\n", error.c_str());
}

void share_flash_with_child_programs() {
  if (flash_path()) return;
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir || !std::filesystem::is_directory(dir)) dir = std::getenv("TMPDIR");
  if (!dir || !*dir || !std::filesystem::is_directory(dir)) dir = "/tmp";
  shared_flash_file& f = shared_file();
  f.path = std::string(dir) + "/zdbsim-flash-" + std::to_string(::getpid()) + ".bin";
  ::unlink(f.path.c_str());  // a file of an ended process with the same number is not this chip's
  ::setenv("ZDB_SIM_FLASH", f.path.c_str(), 1);
  // Cables closed by static destructors after this handler must not write the file again.
  std::atexit([] {
    shared_file().ended = true;
    ::unlink(shared_file().path.c_str());
  });
}

void flash_file_closed(Board& b) {
  const char* path = flash_path();
  if (!path || b.flash_file_users == 0) return;
  --b.flash_file_users;
  if (shared_file().ended && shared_file().path == path) return;
  std::string error;
  if (!save_if_changed(b, path, error)) std::fprintf(stderr, "ZDB_SIM_FLASH: %s\n", error.c_str());
}

}  // namespace zdb::sim
