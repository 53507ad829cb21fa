// One running copy per program file: a per-user lock file held with flock, and a per-user Unix
// socket beside it on which the holder hears the instance message of a newer copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zdb::platform {

// $XDG_RUNTIME_DIR/zdbppc, else <settings folder>/run; created 0700.
std::string instance_folder(const std::string& settings_folder);

class InstanceLock {
 public:
  // program_path names the running program file; copies in other folders get other names.
  InstanceLock(std::string folder, const std::string& program_path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Drops a lock this object holds, then tries to take it: true when another process (or another
  // lock object) holds it. When the lock was taken, the socket is listening.
  bool another_instance_running();
  void close();
  bool holding() const { return lock_fd_ >= 0; }

  // Sends a message to the holder; false when nobody listens.
  bool send_message(std::string_view message);
  // A message that arrived on our socket, if any; never blocks.
  std::optional<std::string> poll_message();

 private:
  std::string lock_path_;
  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

}  // namespace zdb::platform
