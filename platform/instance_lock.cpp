#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zdb::platform {

namespace {

std::string name_key(const std::string& program_path) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the full path
  for (unsigned char c : program_path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

bool make_private_folder(const std::string& folder) {
  std::string partial;
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || (folder[i] == '/' && i > 0)) {
      partial = folder.substr(0, i);
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
  return true;
}

// False when the path does not fit a socket address.
bool socket_address(const std::string& path, sockaddr_un& addr) {
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string instance_folder(const std::string& settings_folder) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run) return std::string(run) + "/zdbppc";
  return settings_folder + "/run";
}

InstanceLock::InstanceLock(std::string folder, const std::string& program_path) {
  make_private_folder(folder);
  const std::string key = name_key(program_path);
  lock_path_ = folder + "/" + key + ".RUN";
  socket_path_ = folder + "/" + key + ".sock";
}

InstanceLock::~InstanceLock() { close(); }

void InstanceLock::close() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // releases the flock
    lock_fd_ = -1;
  }
}

bool InstanceLock::another_instance_running() {
  close();
  const int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;  // no marker: behave as the only copy
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return errno == EWOULDBLOCK;
  }
  lock_fd_ = fd;
  sockaddr_un addr{};
  if (!socket_address(socket_path_, addr)) return false;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ::unlink(socket_path_.c_str());  // left by a copy that ended; we hold the lock, so it is stale
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0) {
    ::close(s);
    return false;
  }
  listen_fd_ = s;
  return false;
}

bool InstanceLock::send_message(std::string_view message) {
  sockaddr_un addr{};
  if (!socket_address(socket_path_, addr)) return false;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  size_t done = 0;
  while (ok && done < message.size()) {
    const ssize_t n = ::send(s, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ::close(s);
  return ok;
}

std::optional<std::string> InstanceLock::poll_message() {
  if (listen_fd_ < 0) return std::nullopt;
  const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  std::string message;
  // Only our own user may end us.
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) {
    char buf[512];
    while (message.size() < 1024) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) break;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      message.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(c);
  if (message.empty()) return std::nullopt;
  return message;
}

}  // namespace zdb::platform
