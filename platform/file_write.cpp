#include "platform/file_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace zdb::platform {

namespace {

bool fail(int error, std::string& reason) {
  reason = std::strerror(error);
  return false;
}

}  // namespace

bool sync_folder_of(const std::string& path, std::string& reason) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno, reason);
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error ? fail(error, reason) : true;
}

bool write_synced_and_close(int fd, const std::string& text, std::string& reason) {
  int error = 0;
  for (size_t done = 0; done < text.size() && !error;) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w > 0)
      done += size_t(w);
    else if (w == 0)
      error = EIO;
    else if (errno != EINTR)
      error = errno;
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  return error ? fail(error, reason) : true;
}

bool replace_file_durably(const std::string& path, const std::string& text, std::string& reason) {
  const std::string temp = path + ".new";
  // As a stream would create it: the user's umask decides (a serial file shared by a station's users).
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno, reason);
  if (!write_synced_and_close(fd, text, reason)) {
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(error, reason);
  }
  return sync_folder_of(path, reason);
}

}  // namespace zdb::platform
