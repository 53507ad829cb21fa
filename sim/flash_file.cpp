#include "sim/flash_file.h"

#include "sim/flash_ctl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

}  // namespace

bool load_flash_image(Board& b, const std::string& path, std::string& error) {
  const uint32_t size = b.device().flash_size;
  std::vector<uint8_t> bytes(size, 0xFF);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const size_t got = std::fread(bytes.data(), 1, size, f);
  const bool bad = std::ferror(f);
  const bool longer = !bad && got == size && std::fgetc(f) != EOF;
  std::fclose(f);
  if (bad || longer) {
    error = path + (bad ? ": read error" : ": longer than the " + std::to_string(size) + "-byte flash of " + b.device().name);
    return false;
  }
  b.load_bytes(0, bytes.data(), size);
  if (b.flash) b.flash->array_loaded();
  return true;
}

bool save_flash_image(const Board& b, const std::string& path, std::string& error) {
  const uint32_t size = b.device().flash_size;
  std::vector<uint8_t> bytes(size);
  b.peek_bytes(0, bytes.data(), size);
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes.data() + done, size - done);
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
    return false;
  }
  return true;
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
  if (!save_flash_image(b, path, error)) std::fprintf(stderr, "ZDB_SIM_FLASH: %s\n", error.c_str());
}

}  // namespace zdb::sim
