#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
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

// Ours alone: a real folder (not a symlink), owned by us, open to nobody else.
bool private_folder(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

bool make_private_folder(const std::string& folder) {
  std::string partial;
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || (folder[i] == '/' && i > 0)) {
      partial = folder.substr(0, i);
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return private_folder(folder);
}

std::string short_private_folder() { return "/tmp/zdbppc-" + std::to_string(::getuid()); }

constexpr size_t max_socket_path = sizeof(sockaddr_un::sun_path) - 1;
constexpr size_t max_message = 1024;
constexpr auto message_deadline = std::chrono::seconds(3);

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

std::string instance_identity(const std::string& program_path, const std::string& settings_folder) {
  char real[PATH_MAX];
  const std::string settings = ::realpath(settings_folder.c_str(), real) ? std::string(real) : settings_folder;
  return program_path + '\n' + settings;
}

InstanceLock::InstanceLock(std::string folder, const std::string& identity) {
  const std::string name = "/" + name_key(identity);
  const size_t longest = name.size() + 5;  // ".sock"
  folder_ = folder;
  if (folder.size() + longest > max_socket_path) {
    folder_ = short_private_folder();
    note_ = "Instance folder " + folder + " is too long for a socket address; using " + folder_ + ".";
  } else if (!make_private_folder(folder)) {
    folder_ = short_private_folder();
    note_ = "Instance folder " + folder + " is not private to this user; using " + folder_ + ".";
  }
  if (folder_ != folder && !make_private_folder(folder_)) {
    // Even the short folder is taken by someone else: a folder of our own, found by no other copy.
    std::string tmpl = "/tmp/zdbppc-XXXXXX";
    folder_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    note_ += " " + short_private_folder() + " is not private either; no other copy can be found.";
  }
  lock_path_ = folder_ + name + ".RUN";
  socket_path_ = folder_ + name + ".sock";
}

InstanceLock::~InstanceLock() {
  close();
  stop_waiting();
}

void InstanceLock::drop_pending() {
  for (const Pending& p : pending_) ::close(p.fd);
  pending_.clear();
}

void InstanceLock::close() {
  drop_pending();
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
  if (folder_.empty()) return false;
  // Never follow a symlink planted in place of the marker.
  const int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

namespace {

// Connected and sent; -1 when nobody listens or the send failed.
int send_on_new_connection(const std::string& socket_path, std::string_view message) {
  sockaddr_un addr{};
  if (!socket_address(socket_path, addr)) return -1;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  size_t done = 0;
  while (ok && done < message.size()) {
    const ssize_t n = ::send(s, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (!ok) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace

bool InstanceLock::send_message(std::string_view message) {
  const int s = send_on_new_connection(socket_path_, message);
  if (s < 0) return false;
  ::close(s);
  return true;
}

bool InstanceLock::send_waiting_request(std::string_view message) {
  stop_waiting();
  std::string request(message);
  request.push_back('\0');  // the end of a request whose sender waits; no path holds a NUL
  waiting_fd_ = send_on_new_connection(socket_path_, request);
  return waiting_fd_ >= 0;
}

void InstanceLock::stop_waiting() {
  if (waiting_fd_ >= 0) ::close(waiting_fd_);
  waiting_fd_ = -1;
}

std::optional<std::string> InstanceLock::poll_message() {
  if (listen_fd_ < 0) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  for (int c; (c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only our own user may end us.
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() && pending_.size() < 8)
      pending_.push_back({c, {}, now + message_deadline});
    else
      ::close(c);
  }
  for (size_t i = 0; i < pending_.size();) {
    Pending& p = pending_[i];
    bool done = false;
    char buf[512];
    bool closed = false;
    while (!done) {
      const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
      if (n > 0) p.data.append(buf, static_cast<size_t>(n));
      closed = n == 0;
      // The sender closed (a message), or a request's NUL arrived (its sender waits for the answer).
      if (closed || p.data.size() >= max_message || p.data.find('\0') != std::string::npos) done = true;
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          p.data.clear();
          done = true;
        }
        if (errno != EINTR) break;
      }
    }
    if (done) {
      const size_t end = p.data.find('\0');
      if (end != std::string::npos) {
        // A request counts only while its sender still waits: one that gave up has hung up.
        char probe;
        const ssize_t n = closed ? 0 : ::recv(p.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        p.data.resize(n == 0 ? 0 : end);
      }
    }
    if (!done && now < p.deadline) {
      ++i;
      continue;
    }
    std::string message = done ? std::move(p.data) : std::string();  // too slow: dropped
    ::close(p.fd);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!message.empty()) return message;
  }
  return std::nullopt;
}

}  // namespace zdb::platform
